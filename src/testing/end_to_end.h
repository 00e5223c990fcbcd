// A temporary drive C: tree in which tests run the real programs and check
// their exact output, exit code and files.
#ifndef KVA2ZEB_TESTING_END_TO_END_H_
#define KVA2ZEB_TESTING_END_TO_END_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace kva2zeb {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;  // with LF line ends on every host
};

struct RunOptions {
  std::vector<std::string> env;  // NAME=value, beside a clean environment
  std::filesystem::path cwd;     // the drive C: tree unless set
  // Writing a larger file fails; 0 for no limit. Only POSIX hosts have it.
  std::uint64_t file_size_limit = 0;
  std::filesystem::path stdout_path;  // a file of the test's own unless set
  std::filesystem::path stdin_path;   // its input; the test's own unless set
  std::uint64_t address_space_limit = 0;  // bytes; 0 for none
  // Standard output is a terminal, which passes the bytes on as they are
  // written. Only POSIX hosts have it (kTerminalCanBeUsed).
  bool stdout_terminal = false;
  // Standard error is that terminal too, and Outcome::err empty.
  bool stderr_terminal = false;
};

// Whether RunOptions::stdout_terminal can be had here.
extern const bool kTerminalCanBeUsed;

class EndToEndTest : public testing::Test {
 protected:
  void SetUp() override;

  // Writes a file below the drive C: tree, making its directories.
  void write(const std::filesystem::path& relative,
             const std::string& contents);
  std::string read(const std::filesystem::path& path);

  // Runs a program in an environment without the drive variables, on POSIX
  // hosts a clean one with umask 022.
  Outcome run_program(const char* program, const std::vector<std::string>& args,
                      RunOptions options = {});
  Outcome run(const std::vector<std::string>& args, RunOptions options = {}) {
    return run_program(KVA2ZEB_BINARY, args, std::move(options));
  }
  // Starts the converter runs times at once in the drive C: tree, output
  // thrown away, with the variables of env (NAME=value), and gives their
  // exit codes.
  std::vector<int> run_at_once(const std::vector<std::string>& args, int runs,
                               const std::vector<std::string>& env = {});

  TempDir temp_;
  std::filesystem::path base_;     // the test's own temporary directory
  std::filesystem::path drive_c_;  // base_/c, with an empty _dat and ICONS
};

// Keeps the file open while the result lives, sharing it with no other
// program, as an editor or the menu program may. nullptr where the host
// lets any program open any file (POSIX).
std::shared_ptr<void> hold_open(const std::filesystem::path& path);

// Another program, sleep started by a shell, that holds path open through
// the shell's redirection ("<", "<>" or ">>") while the result lives, as an
// emulator that does not lock its image holds it; *pid is its process ID.
// nullptr where the host has no such shell (Windows).
std::shared_ptr<void> hold_in_another_program(const std::filesystem::path& path,
                                              const char* redirection,
                                              std::uint64_t* pid);

// Makes a FIFO at path; false where the host has none (Windows).
bool make_fifo(const std::string& path);

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_END_TO_END_H_
