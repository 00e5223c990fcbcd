// Showing, checking and taking apart a manager data file.
#ifndef ZEBDUMP_DUMP_H_
#define ZEBDUMP_DUMP_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "file_system.h"
#include "kva2zeb.h"

namespace kva2zeb {

// A data file read back and found sound.
struct DumpedFile {
  std::string name;  // as the user named it, or the host path found for it
  std::size_t size = 0;
  DataHeader header;
};

enum class LoadStatus { kSound, kUnsound, kUnreadable };

// Reads the file at a host path and checks it. *err names the file and says
// what is wrong where.
LoadStatus load_data_file(const std::string& path, FileSystem* fs,
                          DumpedFile* file, std::string* err);

// A line with the file's name, record count and size, then a table with a
// row per record. Bytes outside 0x20 to 0x7E show as \xNN.
std::string format_table(const DumpedFile& file);

// The same as one JSON document. Text bytes stand for the characters U+0000
// to U+00FF of the same number.
std::string format_json(const DumpedFile& file);

// An application list, in DOS text, from which the converter makes the same
// records again. False, with *err, when a record holds what no list line
// can give.
bool format_list(const DumpedFile& file, std::string* list, std::string* err);

// Icon file name to the icon it holds.
using IconFiles = std::map<std::string, std::string>;

// The icon files of the records with a whole icon, each named NAME.icn,
// NAME being the file name that the icon loader derives from the record's
// path. False, with *err, when two records need one file for two icons.
bool icon_files(const DumpedFile& file, IconFiles* icons, std::string* err);

// Writes the icon files into dir, which must be empty or absent (it is then
// created), so that no existing file is overwritten.
bool write_icon_files(const IconFiles& icons, const std::string& dir,
                      FileSystem* fs, std::string* err);

}  // namespace kva2zeb

#endif  // ZEBDUMP_DUMP_H_
