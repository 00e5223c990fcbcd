// The manager data file: a header and one record per application, written
// for another program to read.
#ifndef KVA2ZEB_RUN_DATA_FILE_H_
#define KVA2ZEB_RUN_DATA_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drives/dos_drive.h"
#include "host/file_system.h"

namespace kva2zeb {

constexpr std::size_t MAX_DATA_RECORDS = 120;
constexpr std::size_t ICON_SIZE = 200;

// The header: the magic text, the record count, and a slot for each record
// that the reading program fills in memory.
constexpr std::size_t DATA_HEADER_SIZE = 492;
constexpr std::size_t DATA_MAGIC_OFFSET = 0;
constexpr std::size_t DATA_MAGIC_SIZE = 10;
constexpr std::size_t DATA_COUNT_OFFSET = 10;  // 16-bit signed record count
constexpr std::size_t DATA_SLOTS_OFFSET = 12;  // zero in the file
constexpr std::size_t DATA_SLOTS_SIZE = 4 * MAX_DATA_RECORDS;
static_assert(DATA_SLOTS_OFFSET + DATA_SLOTS_SIZE == DATA_HEADER_SIZE);
static_assert(DATA_MAGIC_OFFSET + DATA_MAGIC_SIZE <= DATA_COUNT_OFFSET);

// The text at the start of every data file; a NUL follows it there.
constexpr const char* DATA_MAGIC = "ZEB.DATA";

// A record: its texts, each NUL-terminated within its field, the one-byte
// fields, and the icon in the rest.
constexpr std::size_t DATA_RECORD_SIZE = 308;
constexpr std::size_t RECORD_NAME_OFFSET = 0;
constexpr std::size_t RECORD_NAME_SIZE = 20;
constexpr std::size_t RECORD_PATH_OFFSET = 20;
constexpr std::size_t RECORD_PATH_SIZE = 40;
constexpr std::size_t RECORD_TAIL_OFFSET = 60;
constexpr std::size_t RECORD_TAIL_SIZE = 40;
constexpr std::size_t RECORD_FLAG3_OFFSET = 100;
constexpr std::size_t RECORD_FLAG1_OFFSET = 104;
constexpr std::size_t RECORD_FLAG2_OFFSET = 106;
constexpr std::size_t RECORD_HAS_ICON_OFFSET = 107;
constexpr std::size_t RECORD_ICON_OFFSET = 108;
static_assert(RECORD_ICON_OFFSET + ICON_SIZE == DATA_RECORD_SIZE);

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

// What a data file holds: its records, record i in position i. The magic
// text and the record count of its header follow from them.
struct DataFile {
  std::vector<DataRecord> records;  // at most MAX_DATA_RECORDS
};

// The longest data file: the header and MAX_DATA_RECORDS records.
constexpr std::size_t MAX_DATA_FILE_SIZE =
    DATA_HEADER_SIZE + MAX_DATA_RECORDS * DATA_RECORD_SIZE;

// The data file's bytes: DATA_HEADER_SIZE bytes of header, then
// DATA_RECORD_SIZE bytes for each record in order. Every byte that no field
// sets is zero, so the same records always give the same file.
std::string encode_data_file(const DataFile& file);

// Reads a data file's bytes back into *file, checking, in this order, that
// the header is whole, its magic right, its count from 0 to MAX_DATA_RECORDS,
// the length exactly that of count records, and in each record every text
// NUL-terminated within its field and has_icon 0 or 1. False, with *err
// saying at which byte offset what is wrong, at the first fault. Bytes longer
// than MAX_DATA_FILE_SIZE are told only to be longer than that, so that the
// first MAX_DATA_FILE_SIZE + 1 bytes of a file decide as the whole file does.
bool decode_data_file(const std::string& bytes, DataFile* file,
                      std::string* err);

// Replaces the data file at DATA_FILE_PATH with the encoded file, or leaves it as it was: false, with *err, when the new file
// cannot be written whole.
bool write_data_file(const DataFile& file, DosDrives* drives,
                     std::string* err);

// Makes every check of write_data_file that comes before its first write,
// and writes nothing. *not_checked names what only the write can tell, or
// is empty. False, with *err, where write_data_file would refuse.
bool check_data_file_write(const DataFile& file, DosDrives* drives,
                           std::string* not_checked, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_DATA_FILE_H_
