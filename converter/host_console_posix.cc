// Standard output on a POSIX host, where LF ends a line and no bytes are
// ever changed on their way out.
#include "host_console.h"

namespace kva2zeb {

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_exact_standard_output() {}

void use_exact_standard_input() {}

std::string with_host_line_ends(const std::string& text) { return text; }

bool write_standard_output_text(const std::string& text, std::string* err) {
  return write_standard_output(text, err);
}

}  // namespace kva2zeb
