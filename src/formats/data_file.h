// The manager data file: a header and one record per application, written
// for another program to read.
#ifndef KVA2ZEB_FORMATS_DATA_FILE_H_
#define KVA2ZEB_FORMATS_DATA_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kva2zeb {

// Where the converter writes the data file, as DOS names it.
constexpr const char* kDataFilePath = "c:\\_dat\\dosmgr.dat";

constexpr std::size_t MAX_DATA_RECORDS = 120;
constexpr std::size_t ICON_SIZE = 200;

// The header: the magic text, the record count, and a slot for each record
// that the reading program fills in memory.
constexpr std::size_t DATA_HEADER_SIZE = 492;
constexpr std::size_t kDataMagicOffset = 0;
constexpr std::size_t kDataMagicSize = 10;
constexpr std::size_t kDataCountOffset = 10;  // 16-bit signed record count
constexpr std::size_t kDataSlotsOffset = 12;  // zero in the file
constexpr std::size_t kDataSlotsSize = 4 * MAX_DATA_RECORDS;
static_assert(kDataSlotsOffset + kDataSlotsSize == DATA_HEADER_SIZE);
static_assert(kDataMagicOffset + kDataMagicSize <= kDataCountOffset);

// The text at the start of every data file; a NUL follows it there.
constexpr const char* kDataMagic = "ZEB.DATA";

// A record: its texts, each NUL-terminated within its field, the one-byte
// fields, and the icon in the rest.
constexpr std::size_t DATA_RECORD_SIZE = 308;
constexpr std::size_t kRecordNameOffset = 0;
constexpr std::size_t kRecordNameSize = 20;
constexpr std::size_t kRecordPathOffset = 20;
constexpr std::size_t kRecordPathSize = 40;
constexpr std::size_t kRecordTailOffset = 60;
constexpr std::size_t kRecordTailSize = 40;
constexpr std::size_t kRecordFlag3Offset = 100;
constexpr std::size_t kRecordFlag1Offset = 104;
constexpr std::size_t kRecordFlag2Offset = 106;
constexpr std::size_t kRecordHasIconOffset = 107;
constexpr std::size_t kRecordIconOffset = 108;
static_assert(kRecordIconOffset + ICON_SIZE == DATA_RECORD_SIZE);

// One application in the data file. Flags are raw characters, 0 for none.
struct DataRecord {
  std::string name;  // at most kRecordNameSize - 1 bytes
  std::string path;  // at most kRecordPathSize - 1 bytes
  std::string tail;  // at most kRecordTailSize - 1 bytes
  std::uint8_t flag1 = 0;
  std::uint8_t flag2 = 0;
  std::uint8_t flag3 = 0;
  std::uint8_t has_icon = 0;  // 1 when icon holds a whole icon image
  std::array<std::uint8_t, ICON_SIZE> icon{};
};

// The data file's header as the run keeps it: a slot for each record, record
// i in slot i. The magic text and the record count follow from the slots.
struct DataFile {
  std::vector<DataRecord> slots;  // at most MAX_DATA_RECORDS
};

// The longest data file: the header and MAX_DATA_RECORDS records.
constexpr std::size_t kMaxDataFileSize =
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
// than kMaxDataFileSize are told only to be longer than that, so that the
// first kMaxDataFileSize + 1 bytes of a file decide as the whole file does.
bool decode_data_file(const std::string& bytes, DataFile* file,
                      std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_FORMATS_DATA_FILE_H_
