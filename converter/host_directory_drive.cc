/*
 * Serves DOS paths out of a directory on the host, finding each component whatever the case or
 * character encoding of its host name. Finding, opening and replacing all go through host_path,
 * which walks down from the root and has find_name match one component at a time, first by a
 * direct probe and then against the directory's listing. The root, the directories passed on the
 * way and the listings are kept once read.
 */
#include "host_directory_drive.h"

#include <utility>
#include <vector>

#include "code_page_437.h"
#include "dos_drive.h"
#include "safe_replace.h"

namespace kva2zeb {

HostDirectoryDrive::HostDirectoryDrive(FileSystem* fs, std::string root)
    : fs_(fs), root_(std::move(root)) {}

Lookup HostDirectoryDrive::find(const DosNames& path, FileInfo* info,
                                std::string* where, std::string* err) {
  return host_path(path, where, info, err);
}

std::unique_ptr<InputFile> HostDirectoryDrive::open_for_reading(
    const DosNames& path, Lookup* found, std::string* err) {
  std::string host;
  FileInfo info;
  *found = host_path(path, &host, &info, err);
  if (*found == Lookup::kMissing) *err = host + " does not exist";
  if (*found != Lookup::kFound) return nullptr;
  // The kind is not checked before: a directory at the path makes the open fail, which is reported
  // as kFailed.
  std::unique_ptr<InputFile> file = fs_->open_for_reading(host, err);
  if (file == nullptr) *found = Lookup::kFailed;
  return file;
}

// Goes on when the file is missing, since host_path still gives the path to create it at. The
// qualified call is needed because this member hides the free function.
bool HostDirectoryDrive::replace_file(const DosNames& path,
                                      const std::string& contents,
                                      std::string* err) {
  std::string host;
  FileInfo info;
  return host_path(path, &host, &info, err) != Lookup::kFailed &&
         kva2zeb::replace_file(fs_, host, contents, err);
}

// A failed probe is kept too, so later calls repeat its error without asking the host again.
const HostDirectoryDrive::Found& HostDirectoryDrive::root() {
  if (root_found_ == nullptr) {
    root_found_ = std::make_unique<Found>();
    root_found_->name = root_;
    root_found_->lookup =
        fs_->probe(root_, &root_found_->info, &root_found_->error);
  }
  return *root_found_;
}

// Once a component is missing, the rest are still joined as spelled: with "dos" under /c,
// DOS\NEW.TXT gives /c/dos/NEW.TXT and kMissing.
Lookup HostDirectoryDrive::host_path(const DosNames& names, std::string* host,
                                     FileInfo* info, std::string* err) {
  std::string path = root_;
  Lookup found = root().lookup;
  *info = root().info;
  if (found == Lookup::kFailed) *err = root().error;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& part = names[i];
    // Nothing can be below what is not there or is no directory.
    if (found == Lookup::kFound && info->kind != FileInfo::Kind::kDirectory) {
      found = Lookup::kMissing;
    }
    // Stands when the component is missing, as find_name leaves *name alone then.
    std::string name = fs_->unicode_names() ? cp437_to_utf8(part) : part;
    if (found == Lookup::kFound) {
      // Without the NUL, "/a" with "bc" and "/ab" with "c" would share a key.
      const std::string key = path + '\0' + part;
      auto seen = directories_.find(key);
      if (seen != directories_.end()) {
        name = seen->second.name;
        *info = seen->second.info;
      } else {
        found = find_name(path, part, &name, info, err);
        // The last component is not kept, so a file's info is probed afresh on each call.
        const bool on_the_way = i + 1 < names.size();
        if (found == Lookup::kFound && on_the_way &&
            info->kind == FileInfo::Kind::kDirectory) {
          directories_.emplace(key, Found{found, name, *info, ""});
        }
      }
    }
    if (found == Lookup::kFailed) return found;
    path = join_host_path(path, name, fs_->path_separator());
  }
  *host = std::move(path);
  return found;
}

Lookup HostDirectoryDrive::find_name(const std::string& dir,
                                     const std::string& part,
                                     std::string* name, FileInfo* info,
                                     std::string* err) {
  std::vector<std::string> spellings;
  // The raw bytes go first, then UTF-8 if it differs: byte 0x81 is tried as it is, then as C3 BC.
  if (!fs_->unicode_names()) spellings.push_back(part);
  const std::string utf8 = cp437_to_utf8(part);
  if (spellings.empty() || utf8 != part) spellings.push_back(utf8);

  for (const std::string& spelling : spellings) {
    const Lookup found = fs_->probe(
        join_host_path(dir, spelling, fs_->path_separator()), info, err);
    if (found == Lookup::kFailed) return found;
    // A host that finds names in any case tells which spelling it found.
    if (found == Lookup::kFound &&
        (info->name.empty() || info->name == spelling)) {
      *name = spelling;
      return found;
    }
    // Reached only when the direct probe found nothing or a name in another spelling, which spares
    // most exact matches a listing.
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
      // No name in another case is taken in place of one that is listed; only the next spelling is
      // left to try.
      continue;
    }
    auto match = names.folded.find(fold_dos_case(spelling));
    if (match != names.folded.end()) {
      // A host that found a name in another case may have found this one.
      if (found == Lookup::kFound && info->name == match->second) {
        *name = match->second;
        return found;
      }
      const Lookup other = fs_->probe(
          join_host_path(dir, match->second, fs_->path_separator()), info, err);
      // A failure ends the search as well, with *err from the probe.
      if (other != Lookup::kMissing) {
        *name = match->second;
        return other;
      }
    }
  }
  return Lookup::kMissing;
}

const HostDirectoryDrive::Listing& HostDirectoryDrive::listing(
    const std::string& host_dir) {
  auto cached = listings_.find(host_dir);
  if (cached != listings_.end()) return cached->second;

  std::vector<std::string> names;
  Listing listing;
  // A partial list is dropped, and the error is kept with the empty listing for later calls.
  if (!fs_->list_directory(host_dir, &names, &listing.error)) names.clear();
  listing.folded.reserve(names.size());
  for (const std::string& name : names) {
    // The choice does not depend on the order of listing: README.TXT beats Readme.txt, as "E"
    // sorts before "e".
    auto [match, added] = listing.folded.emplace(fold_dos_case(name), name);
    // Of names that differ only in case, the first in byte order wins.
    if (!added && name < match->second) match->second = name;
  }
  listing.names.insert(names.begin(), names.end());
  return listings_.emplace(host_dir, std::move(listing)).first->second;
}

}  // namespace kva2zeb
