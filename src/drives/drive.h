// One DOS drive: what a drive letter stands for. Above the drive layer
// everything speaks DOS paths; below it, each kind of drive finds names its
// own way.
#ifndef KVA2ZEB_DRIVES_DRIVE_H_
#define KVA2ZEB_DRIVES_DRIVE_H_

#include <memory>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "host/file_system.h"

namespace kva2zeb {

class Drive {
 public:
  virtual ~Drive() = default;

  // Whether anything is at the path, and what. *shown_as names it for
  // messages as the host knows it; *err says why on kFailed.
  virtual Lookup find(const DosNames& path, FileInfo* info,
                      std::string* shown_as, std::string* err) = 0;

  // Opens a file for reading. Null with *err, and *found kMissing when
  // nothing is there, or kFailed when it could not be looked at or opened.
  virtual std::unique_ptr<InputFile> open_for_reading(const DosNames& path,
                                                      Lookup* found,
                                                      std::string* err) = 0;

  // The names in the directory at the path, "." and ".." left out; with
  // names null, only whether it can be listed. False, with *err, when it
  // cannot be listed.
  virtual bool list_directory(const DosNames& path,
                              std::vector<std::string>* names,
                              std::string* err) = 0;

  // Whether a name on the way to the path, the last one included, is in its
  // directory twice, in two spellings of which DOS sees only one: *what then
  // names the directory and both. False when not, or when it cannot be told,
  // which the look-up of the path then says.
  virtual bool spelled_twice(const DosNames& path, std::string* what) = 0;

  // Puts contents at the path in one step: either the whole new file is
  // there, or whatever was there before is left untouched.
  virtual bool replace_file(const DosNames& path, const std::string& contents,
                            std::string* err) = 0;

  // Makes every check of replace_file that can be made before its first
  // write, and writes nothing. *not_checked names what only the write can
  // tell, or is empty. False, with *err, when replace_file would refuse.
  virtual bool check_replace(const DosNames& path, const std::string& contents,
                             std::string* not_checked, std::string* err) = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DRIVES_DRIVE_H_
