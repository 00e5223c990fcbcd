// Small helpers shared by the tests.
#ifndef KVA2ZEB_TESTING_TEST_SUPPORT_H_
#define KVA2ZEB_TESTING_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "host/host.h"

namespace kva2zeb {

#ifdef _WIN32
inline void set_env(const char* name, const char* value) {
  _putenv_s(name, value);
}
inline void unset_env(const char* name) { _putenv_s(name, ""); }
#else
inline void set_env(const char* name, const char* value) {
  setenv(name, value, 1);
}
inline void unset_env(const char* name) { unsetenv(name); }
#endif

// AddressSanitizer reserves terabytes of address space up front, so that no
// limit on it can tell how much the program itself takes; the test harness
// limits address space on POSIX hosts only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr bool kAddressSpaceCanBeLimited = !kAddressSanitizer && !kWindowsHost;
constexpr const char* kNoAddressSpaceLimit =
    kWindowsHost ? "the harness limits address space on POSIX hosts only"
                 : "AddressSanitizer reserves more address space than the "
                   "limit allows";

// A host path as the programs show it in messages: with backslashes on
// Windows.
inline std::string native(std::string path) {
  if (kWindowsHost) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

// Names each case of a parameterised test after its label field, so that a
// failure says which case it was.
template <typename Case>
std::string case_label(const testing::TestParamInfo<Case>& test) {
  return test.param.label;
}

// Shows a row of a table of cases by its label where a test of it fails.
// gtest looks for it in the namespace of the row's type, so a test file
// takes it into its own: `using kva2zeb::operator<<;`. A function template
// PrintTo would be as good a match as gtest's own, and so ambiguous.
template <typename Row, typename = decltype(std::declval<const Row&>().label)>
std::ostream& operator<<(std::ostream& os, const Row& row) {
  return os << row.label;
}

// The list lines "App<first>,1" to "App<first + count - 1>,1", each ended by
// line_end.
inline std::string app_lines(int first, int count,
                             const std::string& line_end = "\n") {
  std::string list;
  for (int i = first; i < first + count; ++i) {
    list += "App" + std::to_string(i) + ",1" + line_end;
  }
  return list;
}

// text, times times over.
inline std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Appends text and then zeros to fill a field of size bytes, for writing
// expected data file bytes out field by field.
inline void field(std::string* out, const std::string& text, std::size_t size) {
  *out += text;
  out->append(size - text.size(), '\0');
}

// Removes path and everything below it, also what is read-only or deeper
// than a plain Windows path reaches; the host's part of the test harness.
void remove_tree(const std::filesystem::path& path);

// A directory of the test's own on the host, removed with everything in it
// when the test ends.
class TempDir {
 public:
  TempDir() {
    static std::mt19937 engine{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() /
          ("kva2zeb-test-" + std::to_string(engine()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = candidate;
      }
    }
    if (path_.empty()) ADD_FAILURE() << "no temporary directory";
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A host path as the converter makes them, with the host's separators.
  std::string operator/(const std::string& name) const {
    return native((path_ / std::filesystem::u8path(name)).generic_u8string());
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

// The names in a directory.
inline std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_TEST_SUPPORT_H_
