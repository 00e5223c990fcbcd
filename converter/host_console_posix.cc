// Standard output on a POSIX host, where LF ends a line and no bytes are
// ever changed on their way out.
#include "host_console.h"

namespace kva2zeb {

void use_exact_standard_output() {}

std::string with_host_line_ends(const std::string& text) { return text; }

}  // namespace kva2zeb
