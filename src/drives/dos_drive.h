// The host DOS drive layer: the one place where a DOS path (drive letter,
// backslashes, names in any case) meets the drive that it is on.
#ifndef KVA2ZEB_DRIVES_DOS_DRIVE_H_
#define KVA2ZEB_DRIVES_DOS_DRIVE_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "drives/drive.h"
#include "drives/drive_roots.h"
#include "host/file_system.h"
#include "host/host.h"

namespace kva2zeb {

// The drive letter of a DOS path, in capitals: C for a path without a drive,
// 0 for a drive that is no letter.
char drive_letter_of(const std::string& dos_path);

// How every message about a file names it: its DOS path, then what went
// wrong, which names the host path where there is one.
std::string dos_path_error(const std::string& dos_path,
                           const std::string& what);

// The drives A: to Z:. Every DOS path is on one of them: a path without a
// drive is on C:, and every drive's current directory is its root.
// Backslash and slash separate; empty names and "." are passed over, and
// ".." never climbs above the drive's root. Every message names the DOS
// path first.
class DosDrives {
 public:
  DosDrives(const Host& host, DriveRoots roots);
  ~DosDrives();
  DosDrives(const DosDrives&) = delete;
  DosDrives& operator=(const DosDrives&) = delete;

  // Whether anything is at the path, and what; *shown_as names it as the host
  // knows it. kFailed, with *err, when the drive stands for nothing or a
  // name on the way could not be looked at.
  Lookup find(const std::string& dos_path, FileInfo* info,
              std::string* shown_as, std::string* err);

  // Opens a file for reading, which must not outlive the drives. Null with
  // *err, and *found kMissing when nothing is there, or kFailed when it
  // could not be looked at or opened.
  std::unique_ptr<InputFile> open_for_reading(const std::string& dos_path,
                                              Lookup* found, std::string* err);

  // The names in the directory at the path, "." and ".." left out; with
  // names null, only whether it can be listed. False, with *err, when it
  // cannot be listed.
  bool list_directory(const std::string& dos_path,
                      std::vector<std::string>* names, std::string* err);

  // Whether a name on the way to the path is in its host directory twice,
  // in two cases, of which DOS sees only one; *what then names the directory
  // and both spellings. False when not, or when the look-up of the path
  // fails, which that look-up then says.
  bool spelled_twice(const std::string& dos_path, std::string* what);

  // Puts contents at the path in one step, or leaves what was there as it
  // was: false, with *err, when the new file cannot be written whole.
  bool replace_dos_file(const std::string& dos_path,
                        const std::string& contents, std::string* err);

  // Makes every check of replace_dos_file that comes before its first write,
  // and writes nothing, as a dry run does. *not_checked names what only the
  // write can tell, or is empty. False, with *err, when replace_dos_file
  // would refuse.
  bool check_replace_dos_file(const std::string& dos_path,
                              const std::string& contents,
                              std::string* not_checked, std::string* err);

 private:
  // The drive of a DOS path and the names below its root; null, with *err,
  // when the drive stands for nothing.
  Drive* drive_of(const std::string& dos_path, DosNames* names,
                  std::string* err);

  // Does act(drive) on the drive of dos_path, whose names are then in
  // names_; false where there is no such drive or act fails, with *err
  // naming the path.
  template <typename Act>
  bool on_drive(const std::string& dos_path, std::string* err, Act act);

  // The drive that roots_ gives for drive number index: an image drive for
  // a file, a host-directory drive otherwise, refusing every replace where
  // the drive is read-only. Null, with the reason in drive_errors_, when it
  // cannot be had.
  std::unique_ptr<Drive> make_drive(std::size_t index);
  std::unique_ptr<Drive> make_root_drive(std::size_t index);

  const Host host_;
  DriveRoots roots_;
  // Each drive, made when first used, or why it could not be made.
  std::array<std::unique_ptr<Drive>, kDriveCount> drives_;
  std::array<std::string, kDriveCount> drive_errors_;
  // The names of the path in hand, kept from one call to the next so that
  // a run's many look-ups reuse the same strings.
  DosNames names_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DOS_DRIVE_H_
