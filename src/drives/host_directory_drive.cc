#include "drives/host_directory_drive.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "dos/code_page_437.h"
#include "dos/dos_names.h"
#include "host/safe_replace.h"

namespace kva2zeb {

namespace {

// Compared as unsigned bytes, so that names from 0x80 up sort after ASCII.
unsigned char fold_byte(char c) {
  return static_cast<unsigned char>(fold_dos_char(c));
}

bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_byte(x) == fold_byte(y);
         });
}

// Where a name's folded form starts its search among slots_size slots:
// FNV-1a of the folded bytes, its high bits spread over the slots.
std::size_t first_slot(std::string_view name, std::size_t slots_size) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (char c : name) hash = (hash ^ fold_byte(c)) * 0x100000001b3;
  hash = (hash * 0x9e3779b97f4a7c15) >> 32;
  return static_cast<std::size_t>((hash * slots_size) >> 32);
}

// Puts 1 + at, the offset of name, into the first free slot from its own.
void put_in_slots(std::vector<std::uint32_t>* slots, std::string_view name,
                  std::size_t at) {
  std::size_t slot = first_slot(name, slots->size());
  while ((*slots)[slot] != 0) {
    if (++slot == slots->size()) slot = 0;
  }
  (*slots)[slot] = static_cast<std::uint32_t>(1 + at);
}

}  // namespace

HostSpellings host_spellings(const std::string& dos_name, bool unicode_names) {
  HostSpellings spellings;
  spellings.names[0] = dos_name;
  // ASCII is the same either way.
  const bool ascii = std::all_of(dos_name.begin(), dos_name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  if (ascii) return spellings;
  std::string utf8 = cp437_to_utf8(dos_name);
  if (unicode_names) {
    spellings.names[0] = std::move(utf8);
  } else {
    // count goes from 1 to 2 here, and the bytes as given stay first. For byte 0x81 followed by
    // BER.ICO, the second spelling starts with the bytes 0xC3 0xBC.
    spellings.names[spellings.count++] = std::move(utf8);
  }
  return spellings;
}

HostDirectoryDrive::HostDirectoryDrive(FileSystem* fs, Interrupts* interrupts,
                                       std::string root, Lookup root_found,
                                       const FileInfo& root_info)
    : fs_(fs),
      interrupts_(interrupts),
      root_(std::move(root)),
      root_found_(std::make_unique<Found>()) {
  root_found_->lookup = root_found;
  root_found_->name = root_;
  root_found_->info = root_info;
}

Lookup HostDirectoryDrive::find(const DosNames& path, FileInfo* info,
                                std::string* shown_as, std::string* err) {
  HostPath host;
  const Lookup found = host_path(path, &host, info, nullptr, err);
  *shown_as = std::move(host.full);
  return found;
}

std::unique_ptr<InputFile> HostDirectoryDrive::open_for_reading(
    const DosNames& path, Lookup* found, std::string* err) {
  HostPath& host = opened_path_;
  FileInfo info;
  std::unique_ptr<InputFile> file;
  *found = host_path(path, &host, &info, &file, err);
  if (*found == Lookup::kMissing) *err = host.full + " does not exist";
  // The drive's root, or a directory that an earlier look-up found, is no
  // file; the host says how it fails to open as one.
  if (*found == Lookup::kFound && file == nullptr) {
    std::string ignored;
    file = fs_->open_for_reading(host.full, found, &ignored, err);
    if (file == nullptr) *found = Lookup::kFailed;
  }
  return file;
}

bool HostDirectoryDrive::replace_file(const DosNames& path,
                                      const std::string& contents,
                                      std::string* err) {
  HostPath host;
  FileInfo info;
  const Lookup found = host_path(path, &host, &info, nullptr, err);
  if (found == Lookup::kFailed) return false;
  // Only a listing made already is looked up; none is made for the sake of a replace. One that
  // failed holds no names and must not pass for an empty directory, so it is left out.
  auto listed = listings_.find(host.dir());
  const bool have_listing =
      listed != listings_.end() && listed->second.error.empty();
  if (!replace_host_file(fs_, interrupts_, host.full, contents,
                         have_listing ? &listed->second.names : nullptr, err)) {
    return false;
  }
  // A later look-up in this run finds the new file in any case.
  if (have_listing && found == Lookup::kMissing && !host.name.empty()) {
    // The cached listing is not read again, so without this a later look-up of new.dat would miss
    // a NEW.DAT written here on a host that tells case apart.
    listed->second.add(host.name);
  }
  return true;
}

bool HostDirectoryDrive::check_replace(const DosNames& path,
                                       const std::string& /*contents*/,
                                       std::string* not_checked,
                                       std::string* err) {
  HostPath host;
  FileInfo info;
  if (host_path(path, &host, &info, nullptr, err) == Lookup::kFailed) {
    return false;
  }
  std::string dir;
  if (!check_host_replace(fs_, host.full, &dir, err)) return false;
  *not_checked = "whether " + dir +
                 " takes a new file and its disk has room for it, which "
                 "only the write tells";
  return true;
}

bool HostDirectoryDrive::list_directory(const DosNames& path,
                                        std::vector<std::string>* names,
                                        std::string* err) {
  HostPath host;
  FileInfo info;
  const Lookup found = host_path(path, &host, &info, nullptr, err);
  if (found != Lookup::kFound) {
    if (found == Lookup::kMissing) *err = host.full + " does not exist";
    return false;
  }
  // Reading a large directory's names costs more than the look-ups that
  // want to know whether they could.
  if (names == nullptr) return fs_->can_list(host.full, err);
  DirectoryNames listed;
  if (!fs_->list_directory(host.full, &listed, err)) return false;
  names->clear();
  listed.for_each([names](std::string_view name) {
    if (name != "." && name != "..") names->emplace_back(name);
  });
  return true;
}

bool HostDirectoryDrive::spelled_twice(const DosNames& path,
                                       std::string* what) {
  std::string dir = root_;
  for (const std::string& part : path) {
    const Listing& names = listing(dir);
    if (!names.error.empty()) return false;
    std::string found;
    const HostSpellings spellings = host_spellings(part, fs_->unicode_names());
    for (std::size_t i = 0; i < spellings.count; ++i) {
      for (std::string_view name : names.folded_matches(spellings.names[i])) {
        if (found.empty()) {
          found = std::string(name);
        } else if (name != found) {
          *what = dir + " holds both " + found + " and " + std::string(name) +
                  ", of which DOS sees only one";
          return true;
        }
      }
    }
    if (found.empty()) return false;
    append_host_name(&dir, found, fs_->path_separator());
  }
  return false;
}

Lookup HostDirectoryDrive::host_path(const DosNames& path, HostPath* host,
                                     FileInfo* info,
                                     std::unique_ptr<InputFile>* opened,
                                     std::string* err) {
  std::string& full = host->full;
  std::string& name = host->name;
  // Room for the names as they stand; only names in UTF-8 grow.
  std::size_t room = root_.size();
  for (const std::string& part : path) room += 1 + part.size();
  full.reserve(room);
  full = root_;
  host->dir_size = 0;
  name.clear();
  // Nothing is where a look-up on the way failed.
  auto failed = [host] {
    host->full.clear();
    host->dir_size = 0;
    host->name.clear();
    return Lookup::kFailed;
  };
  // directory is the kept entry for the directory reached so far; it is followed only while found
  // is kFound and *info is a directory, since it is null after a file or a missing name.
  Found* directory = root_found_.get();
  Lookup found = directory->lookup;
  *info = directory->info;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string& part = path[i];
    // Nothing can be below what is not there or is no directory.
    if (found == Lookup::kFound && info->kind != FileInfo::Kind::kDirectory) {
      found = Lookup::kMissing;
    }
    // With the root /c and the path ICONS\X, dir_size is 2 for ICONS and 8 for X, where /c/ICONS
    // ends.
    const std::size_t dir_size = full.size();
    host->dir_size = dir_size;
    if (found == Lookup::kFound) {
      // Entries go by the DOS name as written, so ICONS and icons each go through find_name once
      // and are then answered from here.
      auto below = directory->below.find(part);
      if (below != directory->below.end()) {
        directory = below->second.get();
        name = directory->name;
        *info = directory->info;
        join_in_place(&full, dir_size, name);
        continue;
      }
    }
    if (found != Lookup::kFound) {
      // Must spell a name as host_spellings puts it first, or a new file would be named
      // differently depending on whether its directory exists.
      name = fs_->unicode_names() ? cp437_to_utf8(part) : part;
      directory = nullptr;
      join_in_place(&full, dir_size, name);
      continue;
    }
    const bool last = i + 1 == path.size();
    found = find_name(&full, dir_size, part, &name, info,
                      last ? opened : nullptr, err);
    if (found == Lookup::kFailed) return failed();
    Found* seen = nullptr;
    // Files and missing names are not kept, as a replace may change them during the run.
    if (found == Lookup::kFound && info->kind == FileInfo::Kind::kDirectory) {
      auto kept = std::make_unique<Found>();
      kept->lookup = found;
      kept->name = name;
      kept->info = *info;
      seen =
          directory->below.emplace(part, std::move(kept)).first->second.get();
    }
    directory = seen;
  }
  return found;
}

void HostDirectoryDrive::join_in_place(std::string* path, std::size_t dir_size,
                                       std::string_view name) const {
  path->resize(dir_size);
  append_host_name(path, name, fs_->path_separator());
}

Lookup HostDirectoryDrive::find_name(std::string* path, std::size_t dir_size,
                                     const std::string& part, std::string* name,
                                     FileInfo* info,
                                     std::unique_ptr<InputFile>* opened,
                                     std::string* err) {
  const HostSpellings spellings = host_spellings(part, fs_->unicode_names());

  // A file to be read is opened at once: the open says what a probe would.
  auto look = [this, info, opened, err, path] {
    if (opened == nullptr) return fs_->probe(*path, info, err);
    Lookup found;
    *opened = fs_->open_for_reading(*path, &found, &info->name, err);
    info->kind = FileInfo::Kind::kFile;
    return found;
  };

  for (std::size_t i = 0; i < spellings.count; ++i) {
    const std::string& spelling = spellings.names[i];
    join_in_place(path, dir_size, spelling);
    const Lookup found = look();
    // A name that could not be checked ends the search: going on could report a file as missing
    // that is there, and a second would be written beside it.
    if (found == Lookup::kFailed) return found;
    // A host that finds names in any case tells which spelling it found.
    if (found == Lookup::kFound &&
        (info->name.empty() || info->name == spelling)) {
      *name = spelling;
      return found;
    }
    const Listing& names = listing(std::string_view(path->data(), dir_size));
    if (!names.error.empty()) {
      // The host may have opened a file under another spelling; it must not go out with a failure.
      if (opened != nullptr) opened->reset();
      *err = names.error;
      return Lookup::kFailed;
    }
    // Where two names differ only in case, the host may have found the other
    // one; the listing tells whether this spelling is there too. Listed but
    // not found, it is a link that leads nowhere.
    if (names.has(spelling)) {
      if (found == Lookup::kFound) {
        *name = spelling;
        return found;
      }
      continue;
    }
    const std::string_view match = names.folded_match(spelling);
    if (!match.empty()) {
      join_in_place(path, dir_size, match);
      // A host that found a name in another case may have found this one.
      if (found == Lookup::kFound && info->name == match) {
        *name = std::string(match);
        // Asked for aBc, a host may have answered with ABC, which is also the first match: no
        // second call is needed.
        return found;
      }
      const Lookup other = look();
      // A match that has gone, or is a link to nowhere, leaves the next spelling to try; a failure
      // is returned just as a find is.
      if (other != Lookup::kMissing) {
        *name = std::string(match);
        return other;
      }
    }
  }
  if (opened != nullptr) opened->reset();
  // A new file gets the first spelling.
  *name = spellings.names[0];
  // *path still holds the last name tried. For CAF and byte 0x82 on a host with byte names that
  // may be the UTF-8 spelling, while a new file gets the bytes.
  join_in_place(path, dir_size, *name);
  return Lookup::kMissing;
}

HostDirectoryDrive::Listing& HostDirectoryDrive::listing(
    std::string_view host_dir) {
  if (last_listing_ != nullptr && last_listing_->first == host_dir) {
    return last_listing_->second;
  }
  const std::string key(host_dir);
  auto cached = listings_.find(key);
  if (cached != listings_.end()) {
    last_listing_ = &*cached;
    return cached->second;
  }

  Listing listing;
  if (!fs_->list_directory(key, &listing.names, &listing.error)) {
    listing.names.clear();
  }
  const std::string& block = listing.names.block();
  listing.index(
      static_cast<std::size_t>(std::count(block.begin(), block.end(), '\0')));
  last_listing_ = &*listings_.emplace(key, std::move(listing)).first;
  return last_listing_->second;
}

void HostDirectoryDrive::Listing::index(std::size_t room) {
  slots.clear();
  indexed = 0;
  const std::string& block = names.block();
  // Each slot holds an offset + 1 in 32 bits and the slots' count stays
  // within 32 bits too.
  if (block.size() >= 0xffffffff || room >= 0xffffffff / 4 * 3) {
    slots.shrink_to_fit();
    return;
  }
  slots.assign(room + room / 3 + 1, 0);
  names.for_each([this, &block](std::string_view name) {
    put_in_slots(&slots, name,
                 static_cast<std::size_t>(name.data() - block.data()));
    ++indexed;
  });
}

template <typename Take>
void HostDirectoryDrive::Listing::for_each_candidate(std::string_view name,
                                                     Take take) const {
  if (slots.empty()) {
    bool done = false;
    names.for_each([&](std::string_view listed) {
      if (!done && same_folded(listed, name)) done = take(listed);
    });
    return;
  }
  const std::string& block = names.block();
  for (std::size_t slot = first_slot(name, slots.size()); slots[slot] != 0;) {
    const std::string_view listed(block.data() + slots[slot] - 1);
    if (same_folded(listed, name) && take(listed)) return;
    if (++slot == slots.size()) slot = 0;
  }
}

bool HostDirectoryDrive::Listing::has(std::string_view name) const {
  bool found = false;
  for_each_candidate(name, [&](std::string_view listed) {
    found = listed == name;
    return found;
  });
  return found;
}

std::string_view HostDirectoryDrive::Listing::folded_match(
    std::string_view name) const {
  std::string_view first;
  for_each_candidate(name, [&](std::string_view listed) {
    if (first.empty() || listed < first) first = listed;
    return false;
  });
  return first;
}

std::vector<std::string_view> HostDirectoryDrive::Listing::folded_matches(
    std::string_view name) const {
  std::vector<std::string_view> matches;
  for_each_candidate(name, [&matches](std::string_view listed) {
    matches.push_back(listed);
    return false;
  });
  std::sort(matches.begin(), matches.end());
  return matches;
}

void HostDirectoryDrive::Listing::add(std::string_view name) {
  if (has(name)) return;
  names.add(name);
  const std::size_t at = names.block().size() - name.size() - 1;
  // The whole index again, twice the size, only when it fills: a run adds
  // one data file.
  if (slots.empty() || (indexed + 1) * 4 > slots.size() * 3 ||
      at + name.size() + 1 >= 0xffffffff) {
    index(2 * (indexed + 1));
    return;
  }
  put_in_slots(&slots, name, at);
  ++indexed;
}

}  // namespace kva2zeb
