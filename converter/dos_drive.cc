#include "dos_drive.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "code_page_437.h"

namespace kva2zeb {

namespace {

// DOS ignores the case of ASCII letters only; other characters are compared
// exactly, so the bytes of a UTF-8 name fold as its characters do.
char fold_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}


std::string join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The components of a drive-less DOS path, with "." and ".." applied.
std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

DriveRoots drive_roots_from_environment() {
  DriveRoots roots;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::string name = "KVA2ZEB_DRIVE_";
    name += static_cast<char>('A' + i);
    host_path_from_environment(name, &roots[i]);
  }
  if (roots['C' - 'A'].empty()) roots['C' - 'A'] = ".";
  return roots;
}

std::string fold_dos_case(const std::string& name) {
  std::string folded = name;
  std::transform(folded.begin(), folded.end(), folded.begin(), fold_ascii);
  return folded;
}

std::string dos_path_error(const std::string& dos_path,
                           const std::string& what) {
  return dos_path + ": " + what;
}

DosDrives::DosDrives(FileSystem* fs, DriveRoots roots)
    : fs_(fs), roots_(std::move(roots)) {}

Lookup DosDrives::host_path(const std::string& dos_path, std::string* host,
                            FileInfo* info, std::string* err) {
  char drive = 'C';
  std::string rest = dos_path;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    drive = fold_ascii(dos_path[0]);
    rest = dos_path.substr(2);
  }
  const bool is_letter = drive >= 'A' && drive <= 'Z';
  if (!is_letter || roots_[static_cast<std::size_t>(drive - 'A')].empty()) {
    *err = "drive " + std::string(1, drive) + ": stands for no host directory";
    if (is_letter) {
      *err += std::string(" (KVA2ZEB_DRIVE_") + drive + " is not set)";
    }
    return Lookup::kFailed;
  }

  std::string path = roots_[static_cast<std::size_t>(drive - 'A')];
  Lookup found = fs_->probe(path, info, err);
  for (const std::string& part : components_of(rest)) {
    // Nothing can be below what is not there or is no directory.
    if (found == Lookup::kFound && info->kind != FileInfo::Kind::kDirectory) {
      found = Lookup::kMissing;
    }
    std::string name = fs_->unicode_names() ? cp437_to_utf8(part) : part;
    if (found == Lookup::kFound) {
      found = find_name(path, part, &name, info, err);
    }
    if (found == Lookup::kFailed) return found;
    path = join(path, name);
  }
  *host = std::move(path);
  return found;
}

Lookup DosDrives::find_name(const std::string& dir, const std::string& part,
                            std::string* name, FileInfo* info,
                            std::string* err) {
  std::vector<std::string> spellings;
  if (!fs_->unicode_names()) spellings.push_back(part);
  const std::string utf8 = cp437_to_utf8(part);
  if (spellings.empty() || utf8 != part) spellings.push_back(utf8);

  for (const std::string& spelling : spellings) {
    const Lookup found = fs_->probe(join(dir, spelling), info, err);
    if (found == Lookup::kFailed) return found;
    // A host that finds names in any case tells which spelling it found.
    if (found == Lookup::kFound &&
        (info->name.empty() || info->name == spelling)) {
      *name = spelling;
      return found;
    }
    const Listing& names = listing(dir);
    if (!names.error.empty()) {
      *err = names.error;
      return Lookup::kFailed;
    }
    // Where two names differ only in case, the host may have found the other
    // one; the listing tells whether this spelling is there too. Listed but
    // not found, it is a link that leads nowhere.
    if (names.names.count(spelling) != 0) {
      if (found == Lookup::kFound) {
        *name = spelling;
        return found;
      }
      continue;
    }
    auto match = names.folded.find(fold_dos_case(spelling));
    if (match != names.folded.end()) {
      const Lookup other = fs_->probe(join(dir, match->second), info, err);
      if (other != Lookup::kMissing) {
        *name = match->second;
        return other;
      }
    }
  }
  return Lookup::kMissing;
}

const DosDrives::Listing& DosDrives::listing(const std::string& host_dir) {
  auto cached = listings_.find(host_dir);
  if (cached != listings_.end()) return cached->second;

  std::vector<std::string> names;
  Listing listing;
  if (!fs_->list_directory(host_dir, &names, &listing.error)) {
    if (listing.error.empty()) listing.error = "cannot list " + host_dir;
    names.clear();
  }
  listing.folded.reserve(names.size());
  for (const std::string& name : names) {
    auto [match, added] = listing.folded.emplace(fold_dos_case(name), name);
    // Of names that differ only in case, the first in byte order wins.
    if (!added && name < match->second) match->second = name;
  }
  listing.names.insert(names.begin(), names.end());
  return listings_.emplace(host_dir, std::move(listing)).first->second;
}

}  // namespace kva2zeb
