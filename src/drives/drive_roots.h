// What stands for each DOS drive, as the variables and a DOSBox
// configuration file say.
#ifndef KVA2ZEB_DRIVES_DRIVE_ROOTS_H_
#define KVA2ZEB_DRIVES_DRIVE_ROOTS_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "host/environment.h"
#include "host/file_system.h"

namespace kva2zeb {

// What stands for each drive A: to Z:: a host directory, or an image file
// and the partition in it; an empty path for a drive that does not exist.
struct DriveRoots {
  std::array<std::string, 26> paths;
  // Of an image drive: its partition's number as given, counted as Linux
  // counts them (1 to 4 primary, 5 on logical); empty for its first FAT
  // partition.
  std::array<std::string, 26> partitions;
  // The current directory as the host names it, where it stands for C:
  // because nothing names another; empty otherwise.
  std::string current_directory;
  // The DOSBox configuration file that the drives come from, where one was
  // given, and of each drive that it mounts the line that does: "FILE:LINE".
  std::string dosbox_conf;
  std::array<std::string, 26> mounted_by;
  // Drives that DOS may read but not write: a CD-ROM, or mounted -ro.
  std::array<bool, 26> read_only{};
  // Of a drive that stands for something it cannot be used as, why: "it is
  // an ISO image (-t iso)".
  std::array<std::string, 26> unusable;

  std::string& operator[](std::size_t drive) { return paths[drive]; }
  const std::string& operator[](std::size_t drive) const {
    return paths[drive];
  }
};

// What the names of the drive variables begin with; the drive letter
// follows.
constexpr char kDriveVariablePrefix[] = "KVA2ZEB_DRIVE_";

// The variable that names a DOSBox configuration file where no option does.
constexpr char DOSBOX_CONF_VARIABLE[] = "KVA2ZEB_DOSBOX_CONF";

// The variable that names drive's host directory or image: KVA2ZEB_DRIVE_C
// for 'C'.
std::string drive_variable(char drive);

// The variable that chooses the partition of drive's image:
// KVA2ZEB_DRIVE_C_PARTITION for 'C'.
std::string partition_variable(char drive);

// KVA2ZEB_DRIVE_A to KVA2ZEB_DRIVE_Z name the drives' host directories or
// image files (an empty value counts as unset); KVA2ZEB_DRIVE_X_PARTITION
// chooses the partition of drive X:'s image.
//
// Without a configuration file (dosbox_conf empty, and KVA2ZEB_DOSBOX_CONF
// unset or empty) drive C: is the current directory unless its variable
// names another. With one, every drive that no variable names is what the
// file's [autoexec] section mounts, and only that: C: too. Each of the
// file's warnings, and one for each mount of something that is not there
// or that no drive can be, is added to *warnings as "FILE:LINE: warning:
// ...". False, with *err, when the file cannot be opened or read.
bool drive_roots_from_environment(const Environment& env, FileSystem* fs,
                                  const std::string& dosbox_conf,
                                  DriveRoots* roots,
                                  std::vector<std::string>* warnings,
                                  std::string* err);

// What stands for drive, for a message: "drive C: is /home/me/dos
// (KVA2ZEB_DRIVE_C)", the line of the configuration file that mounts it,
// the current directory, or nothing.
std::string drive_root_text(const DriveRoots& roots, char drive);

// What is wrong with the root of drive, to follow drive_root_text in a
// message about a file that is not there on it: ", which does not exist"
// for a root that is not there itself, and a variable's value that ends in
// blanks, as cmd's "set X=VALUE && ..." leaves it. Empty when neither.
std::string drive_root_problem(const DriveRoots& roots, char drive,
                               FileSystem* fs);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DRIVE_ROOTS_H_
