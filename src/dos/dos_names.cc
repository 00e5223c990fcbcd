#include "dos/dos_names.h"

#include <algorithm>
#include <cstddef>

namespace kva2zeb {

namespace {

// DOS ignores the case of ASCII letters only; other characters are compared
// exactly, so the bytes of a UTF-8 name fold as its characters do.
char fold_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::string fold_dos_case(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), fold_ascii);
  return folded;
}

DosNames dos_path_names(std::string_view path) {
  DosNames names;
  names.reserve(1 + static_cast<std::size_t>(std::count_if(
                        path.begin(), path.end(),
                        [](char c) { return c == '\\' || c == '/'; })));
  std::string_view::size_type start = 0;
  while (start <= path.size()) {
    std::string_view::size_type end = start;
    while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    const std::string_view name = path.substr(start, end - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.emplace_back(name);
    }
    start = end + 1;
  }
  return names;
}

std::string dos_path_text(const DosNames& names) {
  std::string text = "\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i > 0 ? "\\" : "") + names[i];
  }
  return text;
}

}  // namespace kva2zeb
