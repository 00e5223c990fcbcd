// The records, the run-wide state and the constants of the converter.
#ifndef KVA2ZEB_RUN_KVA2ZEB_H_
#define KVA2ZEB_RUN_KVA2ZEB_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kva2zeb {

constexpr std::size_t MAX_LIST_ENTRIES = 128;
constexpr std::size_t MAX_DATA_RECORDS = 120;
constexpr std::size_t ICON_SIZE = 200;
constexpr std::size_t ICON_DIR_SIZE = 100;
constexpr std::size_t DATA_HEADER_SIZE = 492;
constexpr std::size_t DATA_RECORD_SIZE = 308;

// Widths of the list entry's fields, NUL included, as the list format gives
// them: a value holds at most one byte less.
constexpr std::size_t LIST_NAME_SIZE = 18;
constexpr std::size_t LIST_FLAG_SIZE = 2;
constexpr std::size_t LIST_PATH_SIZE = 60;
constexpr std::size_t LIST_TAIL_SIZE = 60;

// Widths of the data record's text fields, NUL included.
constexpr std::size_t RECORD_NAME_SIZE = 20;
constexpr std::size_t RECORD_PATH_SIZE = 40;
constexpr std::size_t RECORD_TAIL_SIZE = 40;

// The fixed DOS locations of the two files the converter works on.
constexpr const char* APP_LIST_PATH = "c:\\_dat\\dosapp.lst";
constexpr const char* DATA_FILE_PATH = "c:\\_dat\\dosmgr.dat";

// The six fields of a list line, in their order on the line.
enum ListField { kName, kFlag1, kFlag2, kFlag3, kPath, kTail, kListFieldCount };

// One line of the application list split into its fields. Text is 8-bit
// bytes passed through unchanged; no field holds a NUL.
struct ListEntry {
  std::string name;   // at most LIST_NAME_SIZE - 1 bytes
  std::string flag1;  // at most one byte, as are flag2 and flag3
  std::string flag2;
  std::string flag3;
  std::string path;  // at most LIST_PATH_SIZE - 1 bytes, no whitespace
  std::string tail;  // at most LIST_TAIL_SIZE - 1 bytes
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
  // first, and how many lines follow it to the end of the text.
  std::size_t empty_line = 0;
  std::size_t after_empty_line = 0;
};

// One application in the data file. Flags are raw characters, 0 for none.
struct DataRecord {
  std::string name;  // at most RECORD_NAME_SIZE - 1 bytes
  std::string path;  // at most RECORD_PATH_SIZE - 1 bytes
  std::string tail;  // at most RECORD_TAIL_SIZE - 1 bytes
  std::uint8_t flag1 = 0;
  std::uint8_t flag2 = 0;
  std::uint8_t flag3 = 0;
  std::uint8_t has_icon = 0;  // 1 when icon holds a whole icon image
  std::array<std::uint8_t, ICON_SIZE> icon{};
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
constexpr ListFieldLayout LIST_FIELDS[kListFieldCount] = {
    {kName, &ListEntry::name, LIST_NAME_SIZE, &DataRecord::name,
     RECORD_NAME_SIZE},
    {kFlag1, &ListEntry::flag1, LIST_FLAG_SIZE, nullptr, 0},
    {kFlag2, &ListEntry::flag2, LIST_FLAG_SIZE, nullptr, 0},
    {kFlag3, &ListEntry::flag3, LIST_FLAG_SIZE, nullptr, 0},
    {kPath, &ListEntry::path, LIST_PATH_SIZE, &DataRecord::path,
     RECORD_PATH_SIZE},
    {kTail, &ListEntry::tail, LIST_TAIL_SIZE, &DataRecord::tail,
     RECORD_TAIL_SIZE},
};

static_assert(
    [] {
      for (int i = 0; i < kListFieldCount; ++i) {
        if (LIST_FIELDS[i].field != i) return false;
      }
      return true;
    }(),
    "LIST_FIELDS is indexed by ListField");

// The longest value of the field that both the list and the data file hold.
constexpr std::size_t kept_length(const ListFieldLayout& layout) {
  const std::size_t size =
      layout.record_size != 0 && layout.record_size < layout.list_size
          ? layout.record_size
          : layout.list_size;
  return size - 1;
}

// The data file's header. Its magic text and the file's record count follow
// from slots: slot i holds the record of position i.
struct DataHeader {
  std::vector<DataRecord> slots;  // at most MAX_DATA_RECORDS
};

// Everything one conversion run builds and reads.
struct RunState {
  std::string icon_dir;  // the icon directory, always ending in a backslash
  std::vector<ListEntry> list_table;  // the lines read, in list order
  UnreadLines unread_lines;
  DataHeader header;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_KVA2ZEB_H_
