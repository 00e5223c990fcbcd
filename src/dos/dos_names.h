// DOS names as every layer compares and shows them: letters folded to
// capitals, paths split into their names, and the "\A\B" text of a path.
#ifndef KVA2ZEB_DOS_DOS_NAMES_H_
#define KVA2ZEB_DOS_DOS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace kva2zeb {

// A DOS path below a drive's root, split into its names, "." and ".."
// already applied.
using DosNames = std::vector<std::string>;

// A name as DOS compares names: ASCII letters in capitals, every other byte
// as it is. DOS ignores the case of ASCII letters only; other characters are
// compared exactly, so the bytes of a UTF-8 name fold as its characters do.
std::string fold_dos_case(const std::string& name);
// Inline, for the loops that fold each byte of thousands of names.
inline char fold_dos_char(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The names of a drive-less DOS path. Backslash and slash separate; empty
// names and "." are passed over, and ".." never climbs above the root.
DosNames dos_path_names(std::string_view path);

// The same names in *names, reusing the strings that it holds, for a caller
// that splits one path after another.
void split_dos_path(std::string_view path, DosNames* names);

// A DOS path taken apart, as views into it: its drive, its directories and
// its last name, which put together are the path again.
struct DosPathSplit {
  std::string_view drive;      // "X:", of any byte before the colon; or empty
  std::string_view directory;  // up to and with the last separator
  // After the last separator; empty where that would be "." or "..", which
  // name directories and so belong to the directory.
  std::string_view name;
};

DosPathSplit split_dos_drive_and_name(std::string_view path);

// The path as messages show it: "\" and then the names between
// backslashes.
std::string dos_path_text(const DosNames& names);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_DOS_NAMES_H_
