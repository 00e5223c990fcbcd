// What each host's part of the harness gives the part that both share:
// starting a program and waiting for it.
#ifndef KVA2ZEB_TESTING_END_TO_END_PLATFORM_H_
#define KVA2ZEB_TESTING_END_TO_END_PLATFORM_H_

#include <filesystem>
#include <string>
#include <vector>

#include "testing/end_to_end.h"

namespace kva2zeb {

// Runs program in options.cwd, with the environment, limits and standard
// input that options give, and waits for it; gives its exit code, -1 when
// it did not exit. Standard error goes to err, and standard output to out
// or, with options.stdout_terminal, to a terminal whose bytes
// *terminal_bytes gets (standard error's too with options.stderr_terminal).
int run_and_wait(const char* program, const std::vector<std::string>& args,
                 const RunOptions& options, const std::filesystem::path& out,
                 const std::filesystem::path& err, std::string* terminal_bytes);

// What a program wrote to standard error, with LF line ends.
std::string standard_error_lines(const std::string& written);

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_END_TO_END_PLATFORM_H_
