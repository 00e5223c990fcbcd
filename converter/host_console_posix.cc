// Standard output on a POSIX host, where LF ends a line and no bytes are
// ever changed on their way out.
#include "host_console.h"

namespace kva2zeb {

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_exact_standard_output() {}

std::string with_host_line_ends(const std::string& text) { return text; }

}  // namespace kva2zeb
