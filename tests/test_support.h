// Small helpers shared by the tests.
#ifndef KVA2ZEB_TESTS_TEST_SUPPORT_H_
#define KVA2ZEB_TESTS_TEST_SUPPORT_H_

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// A directory of the test's own on the host, removed with everything in it
// when the test ends.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kva2zeb-test-XXXXXX")
            .string();
    if (mkdtemp(&pattern[0]) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline void write_file(const std::filesystem::path& path,
                       const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTS_TEST_SUPPORT_H_
