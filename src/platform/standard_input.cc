/*
 * Reads standard input through stdio, after a switch to exact input that each object makes once,
 * before its first read.
 */
#include "platform/standard_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host_console.h"

namespace kva2zeb {

bool StandardInput::read(char* buffer, std::size_t size, std::size_t* got,
                         std::string* err) {
  if (!exact_) {
    use_exact_standard_input();
    exact_ = true;
  }
  *got = std::fread(buffer, 1, size, stdin);
  // Zero bytes without an error mean the end of input, which succeeds.
  if (*got == 0 && std::ferror(stdin)) {
    *err = std::string("cannot read standard input: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace kva2zeb
