// Names each case of a parameterised test after its label field, so that a
// failure says which case it was.
#ifndef KVA2ZEB_TESTS_CASE_LABEL_H_
#define KVA2ZEB_TESTS_CASE_LABEL_H_

#include <gtest/gtest.h>

#include <string>

namespace kva2zeb {

template <typename Case>
std::string case_label(const testing::TestParamInfo<Case>& test) {
  return test.param.label;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTS_CASE_LABEL_H_
