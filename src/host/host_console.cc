#include "host/host_console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kva2zeb {

bool write_standard_output(const std::string& text, std::string* err) {
  use_exact_standard_output();
  const std::string out = with_host_line_ends(text);
  // Output larger than the stream's buffer goes out in the write, so its
  // failure shows there rather than in the flush.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
      std::fflush(stdout) != 0) {
    *err =
        std::string("cannot write to standard output: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kva2zeb
