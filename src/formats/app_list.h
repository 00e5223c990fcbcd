// The application list: a DOS text file with one application per line.
#ifndef KVA2ZEB_FORMATS_APP_LIST_H_
#define KVA2ZEB_FORMATS_APP_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data_file.h"
#include "host/file_system.h"

namespace kva2zeb {

// Where the converter finds the list, as DOS names it.
constexpr const char* kAppListPath = "c:\\_dat\\dosapp.lst";

constexpr std::size_t MAX_LIST_ENTRIES = 128;

// Widths of the list entry's fields, NUL included, as the list format gives
// them: a value holds at most one byte less.
constexpr std::size_t kListNameSize = 18;
constexpr std::size_t kListFlagSize = 2;
constexpr std::size_t kListPathSize = 60;
constexpr std::size_t kListTailSize = 60;

// The six fields of a list line, in their order on the line.
enum ListField { kName, kFlag1, kFlag2, kFlag3, kPath, kTail, kListFieldCount };

// One line of the application list split into its fields. Text is 8-bit
// bytes passed through unchanged; no field holds a NUL.
struct ListEntry {
  std::string name;   // at most kListNameSize - 1 bytes
  std::string flag1;  // at most one byte, as are flag2 and flag3
  std::string flag2;
  std::string flag3;
  std::string path;  // at most kListPathSize - 1 bytes, no whitespace
  std::string tail;  // at most kListTailSize - 1 bytes
  // Bit (1 << field) is set for each field whose value on the line was
  // longer than the field and was cut to it.
  unsigned cut_fields = 0;
  // Set when a NUL byte ended the text that was split: the rest of the line
  // was not looked at.
  bool cut_at_nul = false;
};

// The lines of the list text that the list table does not hold, counted as
// the list is read; line numbers count from 1.
struct UnreadLines {
  // Lines after the MAX_LIST_ENTRIES-th, up to the empty line or the end of
  // the text that would end a longer list.
  std::size_t past_entry_limit = 0;
  // The number of the empty line that ends the list, 0 when the text ends
  // first, and how many lines follow it up to the last that holds more than
  // whitespace.
  std::size_t empty_line = 0;
  std::size_t after_empty_line = 0;
};

// How the list entry and the data record hold each list field. Widths count
// the NUL, so a value holds at most one byte less.
struct ListFieldLayout {
  ListField field;
  std::string ListEntry::*entry_text;
  std::size_t list_size;
  // The record's text field for it, or none (nullptr and 0) for a flag, which
  // the record holds as a single byte.
  std::string DataRecord::*record_text;
  std::size_t record_size;
};

// The six list fields, in their order on the line.
constexpr ListFieldLayout kListFields[kListFieldCount] = {
    {kName, &ListEntry::name, kListNameSize, &DataRecord::name,
     kRecordNameSize},
    {kFlag1, &ListEntry::flag1, kListFlagSize, nullptr, 0},
    {kFlag2, &ListEntry::flag2, kListFlagSize, nullptr, 0},
    {kFlag3, &ListEntry::flag3, kListFlagSize, nullptr, 0},
    {kPath, &ListEntry::path, kListPathSize, &DataRecord::path,
     kRecordPathSize},
    {kTail, &ListEntry::tail, kListTailSize, &DataRecord::tail,
     kRecordTailSize},
};

static_assert(
    [] {
      for (int i = 0; i < kListFieldCount; ++i) {
        if (kListFields[i].field != i) return false;
      }
      return true;
    }(),
    "kListFields is indexed by ListField");

// The longest value of the field that both the list and the data file hold.
constexpr std::size_t kept_length(const ListFieldLayout& layout) {
  const std::size_t size =
      layout.record_size != 0 && layout.record_size < layout.list_size
          ? layout.record_size
          : layout.list_size;
  return size - 1;
}

// What the list's lines take as whitespace; bytes of 0x80 and above are
// ordinary characters.
constexpr std::string_view kListWhitespace = " \t\n\v\f\r";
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

// Whether text, the start of a file, reads as an application list rather
// than as a file of another kind: up to a Ctrl-Z it holds no control byte
// but tab, CR and LF, and its first line has a name and a comma after it,
// as "Editor,1,0,2,ED.EXE" has.
bool looks_like_list_text(std::string_view text);

// What read_list_text found of the text's encoding.
struct ListEncoding {
  // The text began with the UTF-8 byte order mark, or was UTF-16: the rest
  // was read as UTF-8 and its characters taken in code page 437.
  bool utf8 = false;
  // The text was UTF-16, with its mark or without, and was read as the
  // UTF-8 that Utf16AsUtf8File gives for it.
  bool utf16 = false;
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
// where given, says so; so is a text in UTF-16 (utf16_text.h). False, with
// *err, on a read error.
bool read_list_text(InputFile* file, std::vector<ListEntry>* list_table,
                    UnreadLines* unread, std::string* err,
                    ListEncoding* encoding = nullptr);

// A record's flag as a list field holds it: its character, or nothing for 0.
std::string flag_text(std::uint8_t flag);

// The inverse of parse_list_line: the line, without its line end, from which
// the converter makes the record again. False, with *why, when no line gives
// it, such as for a comma in its name.
bool list_line_for(const DataRecord& record, std::string* line,
                   std::string* why);

}  // namespace kva2zeb

#endif  // KVA2ZEB_FORMATS_APP_LIST_H_
