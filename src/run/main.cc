// kva2zeb: converts the DOS application list into the manager data file.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/host_console.h"
#include "host/host_seams.h"
#include "run/conversion_run.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args = kva2zeb::host_arguments(argc, argv);
    kva2zeb::HostSystem system;
    kva2zeb::RunResult result = kva2zeb::run_conversion(
        args, system.seams(), kva2zeb::HostEnvironment());
    // The exit code still tells what became of the data file.
    if (std::string err;
        !kva2zeb::write_standard_output(result.console, &err)) {
      std::fprintf(stderr, "kva2zeb: %s\n", err.c_str());
    }
    for (const std::string& line : result.diagnostics) {
      std::fprintf(stderr, "kva2zeb: %s\n", line.c_str());
    }
    return result.exit_code;
  } catch (const std::bad_alloc&) {
    std::fputs("kva2zeb: out of memory\n", stderr);
    return kva2zeb::EXIT_NOT_CONVERTED;
  }
}
