// A temporary drive C: tree in which tests run the real programs and check
// their exact output, exit code and files.
#ifndef KVA2ZEB_TESTS_END_TO_END_H_
#define KVA2ZEB_TESTS_END_TO_END_H_

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kva2zeb {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> env;  // NAME=value, beside a clean environment
  std::filesystem::path cwd;      // the drive C: tree unless set
  rlim_t file_size_limit = RLIM_INFINITY;
  rlim_t address_space_limit = RLIM_INFINITY;
};

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file below the drive C: tree, making its directories.
  void write(const std::filesystem::path& relative,
             const std::string& contents);
  std::string read(const std::filesystem::path& path);
  std::set<std::string> names_in(const std::filesystem::path& dir);

  // Runs a program with a clean environment and umask 022.
  Outcome run_program(const char* program, const std::vector<std::string>& args,
                      RunOptions options = {});
  Outcome run(const std::vector<std::string>& args, RunOptions options = {}) {
    return run_program(KVA2ZEB_BINARY, args, std::move(options));
  }

  std::filesystem::path base_;     // the test's own temporary directory
  std::filesystem::path drive_c_;  // base_/c, with an empty _dat
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTS_END_TO_END_H_
