// Standard output on Windows, where CR LF ends a line. The C runtime's text
// mode would add a CR before every LF, also before one that a CR already
// precedes, so the stream is made binary and the CRs are added here.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "host_console.h"

namespace kva2zeb {

void use_exact_standard_output() { _setmode(_fileno(stdout), _O_BINARY); }

std::string with_host_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace kva2zeb
