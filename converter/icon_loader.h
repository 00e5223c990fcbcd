// The icon loader: each record's icon comes from a file in the icon
// directory named after the record's program file.
#ifndef KVA2ZEB_ICON_LOADER_H_
#define KVA2ZEB_ICON_LOADER_H_

#include <string>

#include "dos_drive.h"
#include "file_system.h"
#include "kva2zeb.h"

namespace kva2zeb {

// A DOS path taken apart by the DOS rules.
struct DosPathParts {
  std::string drive;      // "X:" or empty
  std::string directory;  // ends in its separator; at most 65 characters
  std::string name;       // at most 8 characters
  std::string extension;  // from the dot on, at most 4 characters
};

// Splits a DOS path, after its leading blanks, looking at no more than its
// first 80 characters. A last component of "." or ".." belongs to the
// directory.
DosPathParts split_path(const std::string& path);

// The DOS path of the icon file for a program path: the icon directory's
// drive and directory, the program's file name, and ".icn".
std::string icon_file_name(const std::string& path,
                           const std::string& icon_dir);

// Fills record's icon with the first ICON_SIZE bytes of its icon file and
// sets has_icon when there were that many. A missing or unreadable file
// leaves what it gave (nothing, or its first bytes) and zeros after it.
void load_icon(DataRecord* record, const std::string& icon_dir,
               DosDrives* drives, FileSystem* fs);

}  // namespace kva2zeb

#endif  // KVA2ZEB_ICON_LOADER_H_
