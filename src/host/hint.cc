#include "host/hint.h"

#include <algorithm>

namespace kva2zeb {

std::string with_hint(const std::string& what, const std::string& next_step) {
  return what + "\nhint: " + next_step;
}

std::string with_more_said(const std::string& diagnostic,
                           const std::string& more) {
  std::string said = diagnostic;
  said.insert(std::min(said.find('\n'), said.size()), more);
  return said;
}

}  // namespace kva2zeb
