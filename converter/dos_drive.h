// The host DOS drive layer: the one place where a DOS path (drive letter,
// backslashes, names in any case) becomes a host path.
#ifndef KVA2ZEB_DOS_DRIVE_H_
#define KVA2ZEB_DOS_DRIVE_H_

#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "file_system.h"

namespace kva2zeb {

// The host directory that stands for each drive A: to Z:; empty for a drive
// that does not exist.
using DriveRoots = std::array<std::string, 26>;

// KVA2ZEB_DRIVE_A to KVA2ZEB_DRIVE_Z name the drives' host directories (an
// empty value counts as unset); drive C: is the current directory unless
// KVA2ZEB_DRIVE_C names another.
DriveRoots drive_roots_from_environment();

// A name as DOS compares names: ASCII letters in capitals, every other byte
// as it is.
std::string fold_dos_case(const std::string& name);

// How every message about a file names it: its DOS path, then what went
// wrong, which names the host path where there is one.
std::string dos_path_error(const std::string& dos_path,
                           const std::string& what);

class DosDrives {
 public:
  DosDrives(FileSystem* fs, DriveRoots roots);

  // Maps a DOS path onto the host. A path without a drive is on C:, and every
  // drive's current directory is its root. Backslash and slash separate;
  // empty components and "." are passed over, and ".." never climbs above the
  // drive's root. Each component names what the host spells the same way, or
  // else the first name in byte order that differs from it only in ASCII
  // case. Bytes from 0x80 up are code page 437 characters where the host
  // names files in Unicode; where it names them in bytes, a component is
  // matched as its bytes first and then as the UTF-8 of those characters.
  //   kFound: *host names what is there, *info says what it is.
  //   kMissing: nothing is there; *host keeps the spelling of each component
  //     that matched nothing, as a new file gets it.
  //   kFailed, with *err: the drive stands for no host directory, or a name
  //     on the way could not be checked or its directory not listed.
  Lookup host_path(const std::string& dos_path, std::string* host,
                   FileInfo* info, std::string* err);

 private:
  // The names in one host directory, and each case-folded name to the name
  // that it matches, or why the directory could not be listed.
  struct Listing {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> folded;
    std::string error;  // empty when listed
  };

  // Looks for the DOS name part in host directory dir; *name is the host's
  // spelling of what was found, or of a new file when kMissing.
  Lookup find_name(const std::string& dir, const std::string& part,
                   std::string* name, FileInfo* info, std::string* err);

  // Lists a directory the first time only, so that a run costs at most one
  // listing per directory however many names it looks up there.
  const Listing& listing(const std::string& host_dir);

  FileSystem* fs_;
  DriveRoots roots_;
  std::unordered_map<std::string, Listing> listings_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_DRIVE_H_
