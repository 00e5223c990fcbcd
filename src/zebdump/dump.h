// Showing, checking and taking apart a manager data file.
#ifndef KVA2ZEB_ZEBDUMP_DUMP_H_
#define KVA2ZEB_ZEBDUMP_DUMP_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "formats/data_file.h"
#include "host/file_creator.h"
#include "host/file_system.h"

namespace kva2zeb {

// A data file read back and found sound.
struct DumpedFile {
  std::string name;   // as the user named it, or the host path found for it
  std::string bytes;  // all of it: a sound file is short
  DataFile data;
};

// kDiskImage is a file that fails for being a disk image, which a drive
// reads instead.
enum class LoadStatus { kSound, kUnsound, kDiskImage, kUnreadable };

// Reads a data file, named name in messages, and checks it. *err names the
// file and says what is wrong where, or, for a file that does not begin as
// a data file, what kind of file it is when that can be told.
LoadStatus load_data_file(InputFile* input, const std::string& name,
                          DumpedFile* file, std::string* err);

// A line with the file's name, record count and size, then a table with a
// row per record, in UTF-8: DOS texts as code page 437 shows them, control
// bytes as their graphic characters, and the name as valid UTF-8 without
// control characters.
std::string format_table(const DumpedFile& file);

// The same as one JSON document, in UTF-8: the DOS texts as the table shows
// them, one character for each byte, and the name as valid UTF-8.
std::string format_json(const DumpedFile& file);

// Icon file name to the bytes it holds.
using IconFiles = std::map<std::string, std::string>;

// What the converter makes a data file from.
struct DataFileParts {
  std::string list;  // the application list, in DOS text
  // The icon directory: for each icon, whole or not, a file named NAME.icn,
  // NAME being the DOS bytes that the icon loader derives from the record's
  // path; names that differ only in ASCII case share the first one's file.
  // A whole icon's file holds its 200 bytes, any other the bytes up to its
  // last nonzero one, which the loader fills up with zeros again.
  IconFiles icons;
};

// Takes the file apart into the parts from which the converter makes the
// same bytes again, on every host. False, with *err, when no parts give them
// back: a byte that the converter never writes, a record that no list line
// gives, or icons that no files give, such as two different icons whose
// names could find one file on some host (in another ASCII case, or the one
// as the UTF-8 bytes of the other's code page 437 characters).
bool take_apart(const DumpedFile& file, DataFileParts* parts, std::string* err);

// Writes the icon files into dir, which must be empty or absent (it is then
// created), so that no existing file is overwritten. Each is named as the
// icon loader looks for it on this host: by its bytes, or where the host
// names files in Unicode by its code page 437 characters, and false, with
// *err, before anything is made, when the host cannot name one.
bool write_icon_files(const IconFiles& icons, const std::string& dir,
                      FileSystem* fs, FileCreator* creator, std::string* err);

// Makes every check of write_icon_files and writes nothing, as a dry run
// does: false, with *err, where write_icon_files would refuse.
bool check_icon_files(const IconFiles& icons, const std::string& dir,
                      FileSystem* fs, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_ZEBDUMP_DUMP_H_
