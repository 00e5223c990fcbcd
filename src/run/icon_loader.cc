#include "run/icon_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace kva2zeb {

namespace {

constexpr std::size_t kPathLookedAt = 80;
constexpr std::size_t kMaxDirectory = 65;
constexpr std::size_t kMaxName = 8;
constexpr std::size_t kMaxExtension = 4;  // the dot included
constexpr const char* kIconExtension = ".icn";

bool is_separator(char c) { return c == '\\' || c == '/'; }

// split_path's parts as views into the path, so that a caller that wants
// one part copies only that one.
struct DosPathViews {
  std::string_view drive;
  std::string_view directory;
  std::string_view name;
  std::string_view extension;
};

DosPathViews split_path_views(std::string_view path) {
  const std::size_t start = path.find_first_not_of(' ');
  const std::string_view text = start == std::string_view::npos
                                    ? std::string_view()
                                    : path.substr(start, kPathLookedAt);

  DosPathViews parts;
  std::size_t pos = 0;
  if (text.size() >= 2 && text[1] == ':') {
    parts.drive = text.substr(0, 2);
    pos = 2;
  }
  // Where the last component begins: after the last separator that follows
  // the drive.
  std::size_t component = text.size();
  while (component > pos && !is_separator(text[component - 1])) --component;
  std::string_view name = text.substr(component);
  if (name == "." || name == "..") {
    component = text.size();
    name = {};
  }
  parts.directory = text.substr(pos, component - pos).substr(0, kMaxDirectory);

  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    parts.extension = name.substr(dot, kMaxExtension);
    name = name.substr(0, dot);
  }
  parts.name = name.substr(0, kMaxName);
  return parts;
}

// icon_file_base of path, appended to *out.
void append_icon_file_base(std::string_view path, std::string* out) {
  *out += split_path_views(path).name;
  *out += kIconExtension;
}

}  // namespace

DosPathParts split_path(const std::string& path) {
  const DosPathViews views = split_path_views(path);
  return DosPathParts{std::string(views.drive), std::string(views.directory),
                      std::string(views.name), std::string(views.extension)};
}

std::string icon_search_dir(const std::string& icon_dir) {
  const DosPathViews dir = split_path_views(icon_dir);
  std::string search;
  // Room for an icon file's name after it, too.
  search.reserve(dir.drive.size() + dir.directory.size() + 1 + kMaxName +
                 std::strlen(kIconExtension));
  search += dir.drive;
  search += dir.directory;
  if (!dir.directory.empty() && !is_separator(dir.directory.back())) {
    search += '\\';
  }
  return search;
}

std::string icon_file_base(const std::string& path) {
  std::string base;
  append_icon_file_base(path, &base);
  return base;
}

std::string icon_file_name(const std::string& path,
                           const std::string& icon_dir) {
  std::string file = icon_search_dir(icon_dir);
  append_icon_file_base(path, &file);
  return file;
}

IconLoader::IconLoader(const std::string& icon_dir, DosDrives* drives)
    : drives_(drives),
      dos_path_(icon_search_dir(icon_dir)),
      search_size_(dos_path_.size()) {}

bool IconLoader::load(DataRecord* record, std::string* err,
                      IconOutcome* outcome) {
  IconOutcome ignored;
  if (outcome == nullptr) outcome = &ignored;
  *outcome = IconOutcome();
  record->icon.fill(0);
  record->has_icon = 0;

  // As icon_file_name builds it, in the string that the last icon used.
  dos_path_.resize(search_size_);
  append_icon_file_base(record->path, &dos_path_);
  Lookup found;
  std::unique_ptr<InputFile> file =
      drives_->open_for_reading(dos_path_, &found, err);
  if (file == nullptr) {
    if (found == Lookup::kMissing) return true;
    outcome->kind = IconOutcome::Kind::kUnreadable;
    return false;
  }
  // Straight into the record. What a read error leaves counts as a short
  // file: the bytes before it, and zeros from where the failed read began.
  char* const icon = reinterpret_cast<char*>(record->icon.data());
  std::size_t have = 0;
  if (!read_into(file.get(), icon, ICON_SIZE, &have, err)) {
    std::fill(icon + have, icon + ICON_SIZE, '\0');
    *err = dos_path_error(dos_path_, *err);
    outcome->kind = IconOutcome::Kind::kUnreadable;
    return false;
  }
  outcome->size = have;
  if (have == ICON_SIZE) {
    record->has_icon = 1;
    outcome->kind = IconOutcome::Kind::kFound;
  } else {
    outcome->kind = IconOutcome::Kind::kShort;
  }
  return true;
}

bool make_icon_dir(const std::string& icon_path, std::string* icon_dir) {
  std::string dir = icon_path;
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  if (dir.size() >= ICON_DIR_SIZE) return false;
  *icon_dir = std::move(dir);
  return true;
}

}  // namespace kva2zeb
