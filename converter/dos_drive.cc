#include "dos_drive.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kva2zeb {

namespace {

// DOS ignores the case of ASCII letters only; bytes of 0x80 and above are
// compared exactly.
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
    const char* value = std::getenv(name.c_str());
    if (value != nullptr) roots[i] = value;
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
    std::string exact = join(path, part);
    // Nothing can be below what is not there or is no directory.
    if (found == Lookup::kFound && info->kind != FileInfo::Kind::kDirectory) {
      found = Lookup::kMissing;
    }
    if (found == Lookup::kFound) {
      found = fs_->probe(exact, info, err);
      if (found == Lookup::kMissing) {
        const Listing& names = listing(path);
        if (!names.error.empty()) {
          *err = names.error;
          return Lookup::kFailed;
        }
        auto match = names.folded.find(fold_dos_case(part));
        // The exact spelling was missed already: a listed name that is
        // spelled the same is a link that leads nowhere.
        if (match != names.folded.end() && match->second != part) {
          exact = join(path, match->second);
          found = fs_->probe(exact, info, err);
        }
      }
    }
    if (found == Lookup::kFailed) return found;
    path = std::move(exact);
  }
  *host = std::move(path);
  return found;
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
  for (std::string& name : names) {
    auto [match, added] = listing.folded.emplace(fold_dos_case(name), name);
    // Of names that differ only in case, the first in byte order wins.
    if (!added && name < match->second) match->second = std::move(name);
  }
  return listings_.emplace(host_dir, std::move(listing)).first->second;
}

}  // namespace kva2zeb
