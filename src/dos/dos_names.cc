/*
 * Folds names to capitals, splits paths into names or into drive, directory and last name, and
 * joins names into text. Splitting keeps the case of each name as it was given. The parts of a
 * DosPathSplit are views, good only while the path's bytes are.
 */
#include "dos/dos_names.h"

#include <algorithm>
#include <cstddef>

namespace kva2zeb {

std::string fold_dos_case(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), fold_dos_char);
  return folded;
}

DosNames dos_path_names(std::string_view path) {
  DosNames names;
  split_dos_path(path, &names);
  return names;
}

void split_dos_path(std::string_view path, DosNames* names) {
  // The names kept so far; strings at count and beyond are leftovers to overwrite, or to drop at
  // the end. "\A\B\.." takes it through 0, 1, 2 and 1, which leaves "A".
  std::size_t count = 0;
  std::string_view::size_type start = 0;
  while (start <= path.size()) {
    std::string_view::size_type end = start;
    while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    const std::string_view name = path.substr(start, end - start);
    if (name == "..") {
      if (count > 0) --count;
    } else if (!name.empty() && name != ".") {
      if (count < names->size()) {
        (*names)[count].assign(name.data(), name.size());
      } else {
        names->emplace_back(name);
      }
      ++count;
    }
    start = end + 1;
  }
  names->resize(count);
}

DosPathSplit split_dos_drive_and_name(std::string_view path) {
  DosPathSplit split;
  std::size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    split.drive = path.substr(0, 2);
    start = 2;
  }
  std::size_t name = path.size();
  while (name > start && path[name - 1] != '\\' && path[name - 1] != '/') {
    --name;
  }
  split.name = path.substr(name);
  // For "\A\." the name "." is given up, and the whole of "\A\." becomes the directory.
  if (split.name == "." || split.name == "..") {
    name = path.size();
    split.name = {};
  }
  split.directory = path.substr(start, name - start);
  return split;
}

std::string dos_path_text(const DosNames& names) {
  std::string text = "\\";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i > 0 ? "\\" : "") + names[i];
  }
  return text;
}

}  // namespace kva2zeb
