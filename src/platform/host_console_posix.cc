// Standard output on a POSIX host, where LF ends a line and no bytes are
// ever changed on their way out.
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "dos/code_page_437.h"
#include "platform/host_console.h"
#include "platform/posix_calls.h"

namespace kva2zeb {

namespace {

// Whether the user's locale says that the terminal shows UTF-8. The locale
// is taken only for the question, so that nothing else in the program
// changes with it.
bool locale_is_utf8() {
  const char* const current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* const codeset = nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 ||
                                           strcasecmp(codeset, "UTF8") == 0);
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

}  // namespace

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool standard_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool standard_error_shares_terminal() {
  struct stat out;
  struct stat err;
  return isatty(STDOUT_FILENO) == 1 && isatty(STDERR_FILENO) == 1 &&
         fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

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

bool write_standard_output_dos_text(const std::string& dos_text,
                                    std::string* err) {
  static const bool utf8 = standard_output_is_terminal() && locale_is_utf8();
  return write_standard_output(utf8 ? cp437_to_utf8(dos_text) : dos_text, err);
}

}  // namespace kva2zeb
