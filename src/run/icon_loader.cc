/*
 * Fills a record's icon from a file in the icon directory that is named after the record's
 * program. The directory is reduced to a prefix once, when the loader is built; each load puts the
 * program's base name and .icn after it, opens that through the drives and reads straight into the
 * record. A missing or short file still counts as success, while other open failures and read
 * errors return false.
 */
#include "run/icon_loader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "dos/dos_names.h"

namespace kva2zeb {

namespace {

constexpr std::size_t kPathLookedAt = 80;
constexpr std::size_t kMaxDirectory = 65;
constexpr std::size_t kMaxName = 8;
constexpr std::size_t kMaxExtension = 4;  // the dot included
constexpr const char* kIconExtension = ".icn";

bool is_separator(char c) { return c == '\\' || c == '/'; }

// icon_file_base of path, appended to *out.
void append_icon_file_base(std::string_view path, std::string* out) {
  *out += split_path(path).name;
  *out += kIconExtension;
}

}  // namespace

// Skips leading spaces, looks at no more than 80 characters from there, and cuts each part to its
// own limit. The last dot is found before the name is cut, so LONGFILENAME.HTML gives LONGFILE and
// .HTM.
DosPathParts split_path(std::string_view path) {
  const std::size_t start = path.find_first_not_of(' ');
  const std::string_view text = start == std::string_view::npos
                                    ? std::string_view()
                                    : path.substr(start, kPathLookedAt);
  const DosPathSplit split = split_dos_drive_and_name(text);
  DosPathParts parts;
  parts.drive = split.drive;
  parts.directory = split.directory.substr(0, kMaxDirectory);
  std::string_view name = split.name;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    parts.extension = name.substr(dot, kMaxExtension);
    name = name.substr(0, dot);
  }
  parts.name = name.substr(0, kMaxName);
  return parts;
}

// Only the drive and directory parts are used, so a last name with no separator after it is
// dropped; make_icon_dir adds that separator.
std::string icon_search_dir(const std::string& icon_dir) {
  const DosPathParts dir = split_path(icon_dir);
  std::string search;
  // Room for an icon file's name after it, too.
  search.reserve(dir.drive.size() + dir.directory.size() + 1 + kMaxName +
                 std::strlen(kIconExtension));
  search += dir.drive;
  search += dir.directory;
  // With no directory, a backslash would turn the drive's current directory into its root.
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

// search_size_ is taken from name_, so the class must declare name_ first.
IconFileNames::IconFileNames(const std::string& icon_dir)
    : name_(icon_search_dir(icon_dir)), search_size_(name_.size()) {}

// Cuts the shared buffer back to the prefix and appends the new name. The text lasts only until
// the next call, and path must not point into it.
const std::string& IconFileNames::of(std::string_view path) {
  name_.resize(search_size_);
  append_icon_file_base(path, &name_);
  return name_;
}

IconLoader::IconLoader(const std::string& icon_dir, DosDrives* drives)
    : drives_(drives), names_(icon_dir) {}

bool IconLoader::load(DataRecord* record, std::string* err,
                      IconOutcome* outcome) {
  IconOutcome ignored;
  if (outcome == nullptr) outcome = &ignored;
  *outcome = IconOutcome();
  // Cleared first, so that a missing file or a failed open leaves no earlier icon behind.
  record->icon.fill(0);
  record->has_icon = 0;

  const std::string& dos_path = names_.of(record->path);
  Lookup found;
  std::unique_ptr<InputFile> file =
      drives_->open_for_reading(dos_path, &found, err);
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
    *err = dos_path_error(dos_path, *err);
    outcome->kind = IconOutcome::Kind::kUnreadable;
    return false;
  }
  outcome->size = have;
  // No more than ICON_SIZE bytes are asked for, so a longer file counts as whole. A short one
  // leaves its bytes in icon, but has_icon stays 0.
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
  // Measured with the backslash added; a refusal leaves *icon_dir as it was.
  if (dir.size() >= ICON_DIR_SIZE) return false;
  *icon_dir = std::move(dir);
  return true;
}

}  // namespace kva2zeb
