// The host DOS drive layer: the one place where a DOS path (drive letter,
// backslashes, names in any case) becomes a host path.
#ifndef KVA2ZEB_DOS_DRIVE_H_
#define KVA2ZEB_DOS_DRIVE_H_

#include <array>
#include <string>
#include <unordered_map>

#include "file_system.h"

namespace kva2zeb {

// The host directory that stands for each drive A: to Z:; empty for a drive
// that does not exist.
using DriveRoots = std::array<std::string, 26>;

// KVA2ZEB_DRIVE_A to KVA2ZEB_DRIVE_Z name the drives' host directories (an
// empty value counts as unset); drive C: is the current directory unless
// KVA2ZEB_DRIVE_C names another.
DriveRoots drive_roots_from_environment();

class DosDrives {
 public:
  DosDrives(FileSystem* fs, DriveRoots roots);

  // Maps a DOS path onto the host. A path without a drive is on C:, and every
  // drive's current directory is its root. Backslash and slash separate;
  // empty components and "." are passed over, and ".." never climbs above the
  // drive's root. Each component names what the host spells the same way, or
  // else the first name in byte order that differs from it only in ASCII
  // case; a component that matches nothing keeps its own spelling. False,
  // with *err, when the drive stands for no host directory.
  bool host_path(const std::string& dos_path, std::string* host,
                 std::string* err);

 private:
  // Case-folded name to the name that it matches, for one host directory.
  using FoldedNames = std::unordered_map<std::string, std::string>;

  // Lists a directory the first time only, so that a run costs at most one
  // listing per directory however many names it looks up there.
  const FoldedNames& folded_names(const std::string& host_dir);

  FileSystem* fs_;
  DriveRoots roots_;
  std::unordered_map<std::string, FoldedNames> listings_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_DRIVE_H_
