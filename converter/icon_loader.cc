/*
 * Builds a record's icon file path from the program's base name and the icon path's drive and
 * directory, then reads that file into the record. Both paths pass through split_path, whose cuts
 * bound what load_icon opens.
 */
#include "icon_loader.h"

#include <algorithm>
#include <memory>

namespace kva2zeb {

namespace {

constexpr std::size_t kPathLookedAt = 80;
constexpr std::size_t kMaxDirectory = 65;
constexpr std::size_t kMaxName = 8;
constexpr std::size_t kMaxExtension = 4;  // the dot included
constexpr const char* kIconExtension = ".icn";

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPathParts split_path(const std::string& path) {
  std::size_t start = path.find_first_not_of(' ');
  std::string text =
      start == std::string::npos ? "" : path.substr(start, kPathLookedAt);

  DosPathParts parts;
  std::size_t pos = 0;
  if (text.size() >= 2 && text[1] == ':') {
    parts.drive = text.substr(0, 2);
    pos = 2;
  }
  std::size_t last = text.find_last_of("\\/");
  // A separator inside the drive part does not count: "/:GAME" has its last one at 0, below pos 2,
  // so the name starts at 2.
  std::size_t component = (last == std::string::npos || last < pos) ? pos
                                                                    : last + 1;
  std::string name = text.substr(component);
  if (name == "." || name == "..") {
    component = text.size();
    name.clear();
  }
  parts.directory = text.substr(pos, component - pos).substr(0, kMaxDirectory);

  // Only the last dot splits, and before the name is cut to 8: "A.B.EXE" gives "A.B" and ".EXE".
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    parts.extension = name.substr(dot, kMaxExtension);
    name.resize(dot);
  }
  parts.name = name.substr(0, kMaxName);
  return parts;
}

std::string icon_search_dir(const std::string& icon_dir) {
  DosPathParts dir = split_path(icon_dir);
  std::string search = dir.drive + dir.directory;
  // An empty directory stays empty, since a separator after a bare "C:" would turn a
  // drive-relative path into the root. "C:\ICONS" without a final separator loses ICONS here, as
  // split_path takes it for a file name.
  if (!dir.directory.empty() && !is_separator(dir.directory.back())) {
    search += '\\';
  }
  return search;
}

std::string icon_file_base(const std::string& path) {
  return split_path(path).name + kIconExtension;
}

std::string icon_file_name(const std::string& path,
                           const std::string& icon_dir) {
  return icon_search_dir(icon_dir) + icon_file_base(path);
}

bool load_icon(DataRecord* record, const std::string& icon_dir,
               DosDrives* drives, std::string* err) {
  // Cleared first, so that a missing or short file leaves zeros and no mark.
  record->icon.fill(0);
  record->has_icon = 0;

  const std::string dos_path = icon_file_name(record->path, icon_dir);
  Lookup found;
  std::unique_ptr<InputFile> file =
      drives->open_for_reading(dos_path, &found, err);
  // A missing icon is a success without an icon; any other failure to open returns false.
  if (file == nullptr) return found == Lookup::kMissing;
  // What a read error leaves counts as a short file.
  std::string image;
  const bool read = read_up_to(file.get(), ICON_SIZE, &image, err);
  std::copy(image.begin(), image.end(), record->icon.begin());
  if (image.size() == ICON_SIZE) record->has_icon = 1;
  if (!read) *err = dos_path_error(dos_path, *err);
  return read;
}

}  // namespace kva2zeb
