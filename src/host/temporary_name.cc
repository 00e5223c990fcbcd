/*
 * Builds and recognizes names of the form .base.suffix, so temporary_name and is_temporary_name
 * must agree on that layout.
 */
#include "host/temporary_name.h"

#include <random>

namespace kva2zeb {

std::string temporary_name(std::string_view base, std::string_view suffix) {
  std::string name;
  name.reserve(base.size() + 2 + suffix.size());
  name += '.';
  name += base;
  name += '.';
  name += suffix;
  return name;
}

std::string temporary_suffix() {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 engine{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the closing NUL: 63 - 2 gives indexes 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string suffix;
  for (std::size_t i = 0; i < TEMPORARY_SUFFIX_SIZE; ++i) {
    suffix += kChars[pick(engine)];
  }
  return suffix;
}

bool is_temporary_name(std::string_view name, std::string_view base) {
  // The size test comes first, so the indexing below stays in range.
  return name.size() == base.size() + 2 + TEMPORARY_SUFFIX_SIZE &&
         name[0] == '.' && name.substr(1, base.size()) == base &&
         name[base.size() + 1] == '.';
}

}  // namespace kva2zeb
