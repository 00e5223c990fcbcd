// Standard output on a POSIX host, where LF ends a line and no bytes are
// ever changed on their way out.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_console.h"
#include "platform/posix_calls.h"

namespace kva2zeb {

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

void use_exact_standard_output() {}

void use_exact_standard_input() {}

std::string with_host_line_ends(const std::string& text) { return text; }

bool write_standard_output(const std::string& text, std::string* err) {
  // Straight to the descriptor, in one call where it takes all: a stream
  // would split the text at its buffer's size and ask first whether the
  // output is a terminal.
  int error = 0;
  const bool written = write_all(STDOUT_FILENO, text, &error);
  if (!written) {
    *err =
        std::string("cannot write to standard output: ") + std::strerror(error);
  }
  return written;
}

bool write_standard_output_text(const std::string& text, std::string* err) {
  return write_standard_output(text, err);
}

}  // namespace kva2zeb
