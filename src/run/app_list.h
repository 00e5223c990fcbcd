// The application list: a DOS text file with one application per line.
#ifndef KVA2ZEB_RUN_APP_LIST_H_
#define KVA2ZEB_RUN_APP_LIST_H_

#include <string>
#include <string_view>
#include <vector>

#include "drives/dos_drive.h"
#include "host/file_system.h"
#include "run/kva2zeb.h"

namespace kva2zeb {

// What the list's lines take as whitespace; bytes of 0x80 and above are
// ordinary characters.
constexpr std::string_view LIST_WHITESPACE = " \t\n\v\f\r";
// A list that begins with these bytes was saved as UTF-8 by a host's editor.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The name of a list field, as messages call it: "name", "flag1" and so on.
const char* list_field_name(ListField field);

// Splits one list line, without its LF, into the cleared entry:
//   name,flag1,flag2,flag3,path tail
// Nothing is trimmed but the whitespace before the path and before the tail;
// a field the line does not reach stays empty, and the text after a NUL byte
// is not looked at (entry->cut_at_nul tells). A value longer than its field
// is cut to it and its bit is set in entry->cut_fields.
void parse_list_line(std::string_view line, ListEntry* entry);

// What read_list_text found of the text's encoding.
struct ListEncoding {
  // The text began with the UTF-8 byte order mark: the rest was read as
  // UTF-8 and its characters taken in code page 437.
  bool utf8 = false;
  // The first line of such a text that holds a character that code page
  // 437 lacks, or bytes that are no UTF-8, and what they were in UTF-8 (for
  // no_utf8, the bytes as they are); 0 for none.
  std::size_t bad_line = 0;
  std::string bad_text;
  bool no_utf8 = false;
};

// Reads list text from file into list_table, one entry per line split as
// parse_list_line splits it, up to MAX_LIST_ENTRIES lines, and counts the
// lines passed over into *unread. CR bytes are dropped, and a Ctrl-Z ends the
// text as the end of the file does; the list ends at its first empty line.
// The text goes through a fixed buffer, and no more of a line is kept than
// its entry holds. A text that begins with the UTF-8 byte order mark was
// saved by a host's editor: the mark is dropped and each character is
// taken as its code page 437 byte, '?' where there is none, and *encoding,
// where given, says so. False, with *err, on a read error.
bool read_list_text(InputFile* file, std::vector<ListEntry>* list_table,
                    UnreadLines* unread, std::string* err,
                    ListEncoding* encoding = nullptr);

// Reads the list at APP_LIST_PATH as read_list_text does. False, with *err,
// when the list cannot be opened or read; *missing then tells whether it
// was simply not there, where missing is given.
bool read_app_list(DosDrives* drives, std::vector<ListEntry>* list_table,
                   UnreadLines* unread, std::string* err,
                   bool* missing = nullptr, ListEncoding* encoding = nullptr);

// A record's flag as a list field holds it: its character, or nothing for 0.
std::string flag_text(std::uint8_t flag);

// The inverse of parse_list_line: the line, without its line end, from which
// the converter makes the record again. False, with *why, when no line gives
// it, such as for a comma in its name.
bool list_line_for(const DataRecord& record, std::string* line,
                   std::string* why);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_APP_LIST_H_
