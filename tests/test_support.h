// Small helpers shared by the tests.
#ifndef KVA2ZEB_TESTS_TEST_SUPPORT_H_
#define KVA2ZEB_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <string>

namespace kva2zeb {

// Names each case of a parameterised test after its label field, so that a
// failure says which case it was.
template <typename Case>
std::string case_label(const testing::TestParamInfo<Case>& test) {
  return test.param.label;
}

// Appends text and then zeros to fill a field of size bytes, for writing
// expected data file bytes out field by field.
inline void field(std::string* out, const std::string& text,
                  std::size_t size) {
  *out += text;
  out->append(size - text.size(), '\0');
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTS_TEST_SUPPORT_H_
