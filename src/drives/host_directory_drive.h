// A drive that is a directory of the host's.
#ifndef KVA2ZEB_DRIVES_HOST_DIRECTORY_DRIVE_H_
#define KVA2ZEB_DRIVES_HOST_DIRECTORY_DRIVE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "drives/drive.h"
#include "host/file_system.h"
#include "host/interrupts.h"

namespace kva2zeb {

// The spellings by which a look-up in a host directory tries a DOS name,
// each in any ASCII case, first to last; a new file gets the first. Where
// the host names files in Unicode, that is the name's code page 437
// characters in UTF-8; where it names them in bytes, its bytes, and then,
// unless they are ASCII, that UTF-8.
struct HostSpellings {
  std::array<std::string, 2> names;
  std::size_t count = 1;
};

HostSpellings host_spellings(const std::string& dos_name, bool unicode_names);

class HostDirectoryDrive : public Drive {
 public:
  // root_found and root_info: what a probe of root found, kFound or
  // kMissing, which the drive takes as it stands for the rest of the run.
  HostDirectoryDrive(FileSystem* fs, Interrupts* interrupts, std::string root,
                     Lookup root_found, const FileInfo& root_info);

  Lookup find(const DosNames& path, FileInfo* info, std::string* shown_as,
              std::string* err) override;
  std::unique_ptr<InputFile> open_for_reading(const DosNames& path,
                                              Lookup* found,
                                              std::string* err) override;
  bool replace_file(const DosNames& path, const std::string& contents,
                    std::string* err) override;
  bool check_replace(const DosNames& path, const std::string& contents,
                     std::string* not_checked, std::string* err) override;
  bool list_directory(const DosNames& path, std::vector<std::string>* names,
                      std::string* err) override;
  // A case-sensitive host may hold _dat and _Dat side by side; each
  // directory on the way is listed for it, once.
  bool spelled_twice(const DosNames& path, std::string* what) override;

 private:
  // Where a path is on the host: the directory that holds its last name,
  // and that name as the host spells it. The directory is the start of the
  // full path, so that a look-up builds one string however deep it goes.
  struct HostPath {
    std::string full;
    std::size_t dir_size = 0;  // full's first dir_size bytes name the directory
    std::string name;          // empty for the drive's root

    std::string dir() const { return full.substr(0, dir_size); }
  };

  // Maps a path onto the host. Each name is what the host spells the same
  // way, or else the first name in byte order that differs from it only in
  // ASCII case. Bytes from 0x80 up are code page 437 characters where the
  // host names files in Unicode; where it names them in bytes, a name is
  // matched as its bytes first and then as the UTF-8 of those characters.
  // With opened, the last name is opened for reading rather than looked
  // at, which tells as much about a file in one call fewer.
  //   kFound: *host names what is there, *info says what it is (only its
  //     kind, with opened) and *opened holds it.
  //   kMissing: nothing is there; *host keeps the spelling of each name
  //     that matched nothing, as a new file gets it.
  //   kFailed, with *err: a name on the way could not be checked or its
  //     directory not listed, or the last could not be opened.
  Lookup host_path(const DosNames& path, HostPath* host, FileInfo* info,
                   std::unique_ptr<InputFile>* opened, std::string* err);

  // The names in one host directory, listed once. Each name is kept once,
  // in names' block, and found there through slots by its case-folded form,
  // so that one pass over the listing makes the index and a look-up of an
  // exact spelling, or of the first name in byte order in another case,
  // costs the same among 20 names or 20,000.
  struct Listing {
    DirectoryNames names;
    // An index by the folded name, for look-ups that cost the same in a
    // directory of any size: open addressing, each slot 1 + the offset of a
    // name in names.block(), or 0 where empty; at most 3/4 of them taken.
    // Empty when the names pass what 32 bits reach, and then searched.
    std::vector<std::uint32_t> slots;
    std::size_t indexed = 0;  // names in slots
    std::string error;        // empty when listed

    bool has(std::string_view name) const;
    // The first name in byte order that differs from name only in ASCII
    // case, or an empty view.
    std::string_view folded_match(std::string_view name) const;
    // Every name that differs from name only in ASCII case, itself
    // included, in byte order.
    std::vector<std::string_view> folded_matches(std::string_view name) const;
    // Takes in a name that a replace has just put in the directory.
    void add(std::string_view name);
    // Indexes every name of names afresh, with room for at least room.
    void index(std::size_t room);
    // Calls take(std::string_view listed) for each name that may be name in
    // another case, and stops where it returns true.
    template <typename Take>
    void for_each_candidate(std::string_view name, Take take) const;
  };

  // Looks for the DOS name part in the host directory that *path names in
  // its first dir_size bytes, as host_path does for one name; *name is the
  // host's spelling of what was found, or of a new file when kMissing, and
  // *path is the directory joined with it.
  Lookup find_name(std::string* path, std::size_t dir_size,
                   const std::string& part, std::string* name, FileInfo* info,
                   std::unique_ptr<InputFile>* opened, std::string* err);

  // Joins name to the directory that *path names in its first dir_size
  // bytes, in place of whatever followed the directory there.
  void join_in_place(std::string* path, std::size_t dir_size,
                     std::string_view name) const;

  // Lists a directory the first time only, so that a run costs at most one
  // listing per directory however many names it looks up there.
  Listing& listing(std::string_view host_dir);

  // What a look-up found, kept for directories, which every look-up below
  // them passes again: a tree from the drive's root down, each directory
  // found by the DOS names below it.
  struct Found {
    Lookup lookup;
    std::string name;  // the host's spelling
    FileInfo info;
    std::unordered_map<std::string, std::unique_ptr<Found>> below;
  };

  FileSystem* fs_;
  Interrupts* interrupts_;
  std::string root_;
  std::unique_ptr<Found> root_found_;
  // Where the last file opened for reading is: a run opens one icon after
  // another, each path built in the same strings.
  HostPath opened_path_;
  std::unordered_map<std::string, Listing> listings_;
  // The listing asked for last: the icons of a run are all in one directory.
  std::pair<const std::string, Listing>* last_listing_ = nullptr;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_HOST_DIRECTORY_DRIVE_H_
