// The icon loader: each record's icon comes from a file in the icon
// directory named after the record's program file.
#ifndef KVA2ZEB_RUN_ICON_LOADER_H_
#define KVA2ZEB_RUN_ICON_LOADER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "drives/dos_drive.h"
#include "formats/data_file.h"

namespace kva2zeb {

// A DOS path taken apart by the DOS rules, as views into it.
struct DosPathParts {
  std::string_view drive;      // "X:" or empty
  std::string_view directory;  // ends in its separator; at most 65 characters
  std::string_view name;       // at most 8 characters
  std::string_view extension;  // from the dot on, at most 4 characters
};

// Splits a DOS path, after its leading blanks, looking at no more than its
// first 80 characters. A last component of "." or ".." belongs to the
// directory.
DosPathParts split_path(std::string_view path);

// The directory that icon files are looked for in: the icon directory's
// drive and directory as split_path gives them, ending in a separator unless
// empty.
std::string icon_search_dir(const std::string& icon_dir);

// The name of the icon file for a program path: the program's file name,
// cut to 8 characters, and ".icn".
std::string icon_file_base(const std::string& path);

// The DOS paths of the icon files in one icon directory (as make_icon_dir
// gives it), each built in the string of the one before, as a run asks for
// thousands.
class IconFileNames {
 public:
  explicit IconFileNames(const std::string& icon_dir);

  // The DOS path of the icon file for a program path: icon_search_dir and
  // icon_file_base joined. It holds until the next call.
  const std::string& of(std::string_view path);

  // What the last call gave.
  const std::string& last() const { return name_; }

 private:
  std::string name_;  // the search directory, then the last icon's name
  std::size_t search_size_;
};

// What became of one record's icon.
struct IconOutcome {
  enum class Kind {
    kFound,       // a whole icon
    kMissing,     // no icon file
    kShort,       // a file of fewer than ICON_SIZE bytes
    kUnreadable,  // a file that could not be looked up or read
  };
  Kind kind = Kind::kMissing;
  std::size_t size = 0;  // the bytes read, for kShort
};

// The longest icon directory, its final backslash and a NUL included.
constexpr std::size_t ICON_DIR_SIZE = 100;

// Sets icon_dir from the command line's icon path: the path with a backslash
// added unless it ends in one. False when that does not fit ICON_DIR_SIZE.
bool make_icon_dir(const std::string& icon_path, std::string* icon_dir);

// Loads the icons of one run from one icon directory (as make_icon_dir
// gives it), building each icon file's DOS path in the same string.
class IconLoader {
 public:
  IconLoader(const std::string& icon_dir, DosDrives* drives);

  // Fills record's icon with the first ICON_SIZE bytes of its icon file,
  // IconFileNames's, and sets has_icon when there were that many. A
  // missing or unreadable file leaves what it gave (nothing, or its first
  // bytes) and zeros after it. A missing file is normal; false, with *err
  // naming the icon's DOS path, when the file is there but cannot be read or
  // its name could not be looked up. *outcome, where given, says which.
  bool load(DataRecord* record, std::string* err,
            IconOutcome* outcome = nullptr);

  // The DOS path of the icon file that load looked for last.
  const std::string& dos_path() const { return names_.last(); }

 private:
  DosDrives* drives_;
  IconFileNames names_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_ICON_LOADER_H_
