// zebdump: shows, checks and takes apart a manager data file.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/host_console.h"
#include "platform/host_system.h"
#include "run/run_report.h"
#include "zebdump/zebdump_run.h"

namespace {

// Writes a diagnostic to standard error, each of its lines behind the
// program's name.
void print_diagnostic(const std::string& diagnostic) {
  for (const std::string& line : kva2zeb::diagnostic_lines(diagnostic)) {
    std::fprintf(stderr, "zebdump: %s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args = kva2zeb::host_arguments(argc, argv);
    kva2zeb::HostSystem system;
    kva2zeb::DumpResult result = kva2zeb::run_zebdump(args, system.host());
    for (const std::string& line : result.warnings) {
      print_diagnostic(line);
    }
    // A list file's CR LF line ends pass as they are.
    if (std::string err;
        !(result.exact
              ? kva2zeb::write_standard_output(result.out, &err)
              : kva2zeb::write_standard_output_text(result.out, &err)) &&
        result.exit_code == 0) {
      print_diagnostic(err);
      return kva2zeb::kDumpExitTrouble;
    }
    if (!result.error.empty()) {
      print_diagnostic(result.error);
    }
    return result.exit_code;
  } catch (const std::bad_alloc&) {
    std::fputs("zebdump: out of memory\n", stderr);
    return kva2zeb::kDumpExitTrouble;
  }
}
