/*
 * Joins message texts into new strings, leaving the arguments unchanged; the plural choice returns
 * one of its own pointers.
 */
#include "host/hint.h"

#include <algorithm>

namespace kva2zeb {

std::string with_hint(const std::string& what, const std::string& next_step) {
  return what + "\nhint: " + next_step;
}

const char* one_or_many(std::size_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

std::string with_more_said(const std::string& diagnostic,
                           const std::string& more) {
  std::string said = diagnostic;
  // Without a line end find gives npos, on which insert would throw; min makes it the size, so
  // more goes at the end.
  said.insert(std::min(said.find('\n'), said.size()), more);
  return said;
}

}  // namespace kva2zeb
