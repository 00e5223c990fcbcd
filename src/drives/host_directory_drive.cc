#include "drives/host_directory_drive.h"

#include <algorithm>
#include <utility>

#include "dos/code_page_437.h"
#include "host/safe_replace.h"

namespace kva2zeb {

namespace {

unsigned char fold_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 32)
                                    : byte;
}

// The listing's order: by the names case-folded as DOS folds them, then by
// their bytes. Without a copy of either name.
bool folded_before(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = fold_byte(a[i]);
    const unsigned char y = fold_byte(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool same_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_byte(x) == fold_byte(y);
         });
}

}  // namespace

HostDirectoryDrive::HostDirectoryDrive(FileSystem* fs, Interrupts* interrupts,
                                       std::string root)
    : fs_(fs), interrupts_(interrupts), root_(std::move(root)) {}

Lookup HostDirectoryDrive::find(const DosNames& path, FileInfo* info,
                                std::string* shown_as, std::string* err) {
  HostPath host;
  const Lookup found = host_path(path, &host, info, nullptr, err);
  *shown_as = std::move(host.full);
  return found;
}

std::unique_ptr<InputFile> HostDirectoryDrive::open_for_reading(
    const DosNames& path, Lookup* found, std::string* err) {
  HostPath host;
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
  auto listed = listings_.find(host.dir);
  const bool have_listing =
      listed != listings_.end() && listed->second.error.empty();
  if (!replace_host_file(fs_, interrupts_, host.full, contents,
                         have_listing ? &listed->second.names : nullptr, err)) {
    return false;
  }
  // A later look-up in this run finds the new file in any case.
  if (have_listing && found == Lookup::kMissing && !host.name.empty()) {
    listed->second.add(host.name);
  }
  return true;
}

HostDirectoryDrive::Found& HostDirectoryDrive::root() {
  if (root_found_ == nullptr) {
    root_found_ = std::make_unique<Found>();
    root_found_->name = root_;
    root_found_->lookup =
        fs_->probe(root_, &root_found_->info, &root_found_->error);
  }
  return *root_found_;
}

Lookup HostDirectoryDrive::host_path(const DosNames& path, HostPath* host,
                                     FileInfo* info,
                                     std::unique_ptr<InputFile>* opened,
                                     std::string* err) {
  std::string full = root_;
  std::string dir;
  std::string name;
  Found* directory = &root();
  Lookup found = directory->lookup;
  *info = directory->info;
  if (found == Lookup::kFailed) *err = directory->error;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (found == Lookup::kFailed) return found;
    const std::string& part = path[i];
    // Nothing can be below what is not there or is no directory.
    if (found == Lookup::kFound && info->kind != FileInfo::Kind::kDirectory) {
      found = Lookup::kMissing;
    }
    name = fs_->unicode_names() ? cp437_to_utf8(part) : part;
    Found* seen = nullptr;
    if (found == Lookup::kFound) {
      auto below = directory->below.find(part);
      if (below != directory->below.end()) {
        seen = below->second.get();
        name = seen->name;
        *info = seen->info;
      } else {
        const bool last = i + 1 == path.size();
        std::string below_path;
        found = find_name(full, part, &name, &below_path, info,
                          last ? opened : nullptr, err);
        if (found == Lookup::kFailed) return found;
        if (found == Lookup::kFound &&
            info->kind == FileInfo::Kind::kDirectory) {
          auto kept = std::make_unique<Found>();
          kept->lookup = found;
          kept->name = name;
          kept->info = *info;
          seen = directory->below.emplace(part, std::move(kept))
                     .first->second.get();
        }
        directory = seen;
        dir = std::move(full);
        full = std::move(below_path);
        continue;
      }
    }
    directory = seen;
    dir = std::move(full);
    full = join_host_path(dir, name, fs_->path_separator());
  }
  host->dir = std::move(dir);
  host->name = path.empty() ? std::string() : std::move(name);
  host->full = std::move(full);
  return found;
}

Lookup HostDirectoryDrive::find_name(const std::string& dir,
                                     const std::string& part, std::string* name,
                                     std::string* path, FileInfo* info,
                                     std::unique_ptr<InputFile>* opened,
                                     std::string* err) {
  // Where the host names files in bytes, the bytes come first; ASCII is the
  // same either way.
  const bool ascii = std::all_of(part.begin(), part.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
  std::string spellings[2] = {part, ""};
  std::size_t spelling_count = 1;
  if (!ascii) {
    std::string utf8 = cp437_to_utf8(part);
    if (fs_->unicode_names()) {
      spellings[0] = std::move(utf8);
    } else {
      spellings[spelling_count++] = std::move(utf8);
    }
  }

  // A file to be read is opened at once: the open says what a probe would.
  auto look = [this, info, opened, err](const std::string& candidate) {
    if (opened == nullptr) return fs_->probe(candidate, info, err);
    Lookup found;
    *opened = fs_->open_for_reading(candidate, &found, &info->name, err);
    info->kind = FileInfo::Kind::kFile;
    return found;
  };
  auto missing = [this, opened, &dir, name, path] {
    if (opened != nullptr) opened->reset();
    *path = join_host_path(dir, *name, fs_->path_separator());
    return Lookup::kMissing;
  };

  for (std::size_t i = 0; i < spelling_count; ++i) {
    const std::string& spelling = spellings[i];
    std::string spelled_path =
        join_host_path(dir, spelling, fs_->path_separator());
    const Lookup found = look(spelled_path);
    if (found == Lookup::kFailed) return found;
    // A host that finds names in any case tells which spelling it found.
    if (found == Lookup::kFound &&
        (info->name.empty() || info->name == spelling)) {
      *name = spelling;
      *path = std::move(spelled_path);
      return found;
    }
    const Listing& names = listing(dir);
    if (!names.error.empty()) {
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
        *path = std::move(spelled_path);
        return found;
      }
      continue;
    }
    const std::string_view match = names.folded_match(spelling);
    if (!match.empty()) {
      std::string matched(match);
      std::string matched_path =
          join_host_path(dir, matched, fs_->path_separator());
      // A host that found a name in another case may have found this one.
      if (found == Lookup::kFound && info->name == match) {
        *name = std::move(matched);
        *path = std::move(matched_path);
        return found;
      }
      const Lookup other = look(matched_path);
      if (other != Lookup::kMissing) {
        *name = std::move(matched);
        *path = std::move(matched_path);
        return other;
      }
    }
  }
  return missing();
}

HostDirectoryDrive::Listing& HostDirectoryDrive::listing(
    const std::string& host_dir) {
  auto cached = listings_.find(host_dir);
  if (cached != listings_.end()) return cached->second;

  Listing listing;
  if (!fs_->list_directory(host_dir, &listing.names, &listing.error)) {
    listing.names.clear();
  }
  const std::string& block = listing.names.block();
  listing.order.reserve(
      static_cast<std::size_t>(std::count(block.begin(), block.end(), '\0')));
  listing.names.for_each([&listing, &block](std::string_view name) {
    listing.order.push_back(
        static_cast<std::size_t>(name.data() - block.data()));
  });
  auto name_at = [&block](std::size_t at) {
    return std::string_view(block.data() + at);
  };
  std::sort(listing.order.begin(), listing.order.end(),
            [&name_at](std::size_t a, std::size_t b) {
              return folded_before(name_at(a), name_at(b));
            });
  return listings_.emplace(host_dir, std::move(listing)).first->second;
}

bool HostDirectoryDrive::Listing::has(std::string_view name) const {
  const std::string& block = names.block();
  auto at = std::lower_bound(order.begin(), order.end(), name,
                             [&block](std::size_t entry, std::string_view n) {
                               return folded_before(
                                   std::string_view(block.data() + entry), n);
                             });
  return at != order.end() && std::string_view(block.data() + *at) == name;
}

std::string_view HostDirectoryDrive::Listing::folded_match(
    std::string_view name) const {
  const std::string& block = names.block();
  // The empty name sorts before every name of the same folded form.
  auto at = std::lower_bound(
      order.begin(), order.end(), name,
      [&block](std::size_t entry, std::string_view n) {
        const std::string_view listed(block.data() + entry);
        return same_folded(listed, n) ? false : folded_before(listed, n);
      });
  if (at == order.end()) return {};
  const std::string_view found(block.data() + *at);
  return same_folded(found, name) ? found : std::string_view();
}

void HostDirectoryDrive::Listing::add(std::string_view name) {
  if (has(name)) return;
  const auto at = static_cast<std::size_t>(names.block().size());
  names.add(name);
  const std::string& block = names.block();
  auto before = [&block](std::size_t a, std::size_t b) {
    return folded_before(std::string_view(block.data() + a),
                         std::string_view(block.data() + b));
  };
  order.insert(std::upper_bound(order.begin(), order.end(), at, before), at);
}

}  // namespace kva2zeb
