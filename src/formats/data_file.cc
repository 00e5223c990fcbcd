/*
 * Turns a DataFile into the bytes of a data file and back. One table, kRecordFields, drives both
 * directions, so encode_record and decode_record agree on where a field lies; the icon is copied
 * apart from it. encode_data_file starts from a zeroed buffer, and its helpers count on those
 * zeros for padding and for the NUL after a text. decode_data_file settles header, count and
 * length before it reads a record, which keeps the record reads within the bytes.
 */
#include "formats/data_file.h"

#include <algorithm>
#include <cstring>

#include "dos/le_bytes.h"

namespace kva2zeb {

namespace {

// How encode_record and decode_record go over the record's fields.
struct RecordField {
  const char* name;
  std::size_t offset;
  std::size_t size;
  // Each row sets exactly one of text and byte. encode_record tests text, decode_record tests
  // byte, and each uses the other member when its test fails, so a row with neither would go
  // through a null member pointer.
  std::string DataRecord::*text;   // of a text field, or nullptr
  std::uint8_t DataRecord::*byte;  // of a one-byte field, or nullptr
};
constexpr RecordField kRecordFields[] = {
    {"name", kRecordNameOffset, kRecordNameSize, &DataRecord::name, nullptr},
    {"path", kRecordPathOffset, kRecordPathSize, &DataRecord::path, nullptr},
    {"tail", kRecordTailOffset, kRecordTailSize, &DataRecord::tail, nullptr},
    {"flag3", kRecordFlag3Offset, 1, nullptr, &DataRecord::flag3},
    {"flag1", kRecordFlag1Offset, 1, nullptr, &DataRecord::flag1},
    {"flag2", kRecordFlag2Offset, 1, nullptr, &DataRecord::flag2},
    {"has_icon", kRecordHasIconOffset, 1, nullptr, &DataRecord::has_icon},
};
static_assert(
    [] {
      std::size_t end = 0;
      for (const RecordField& field : kRecordFields) {
        // end is the first byte after the row before: name gives 0 + 20 = 20, where path may
        // start. Gaps are allowed, such as 101 to 103 after flag3.
        if (field.offset < end) return false;
        end = field.offset + field.size;
      }
      return end <= kRecordIconOffset;
    }(),
    "kRecordFields are in order and do not overlap the icon");

// Copies text and its NUL into a field of field_size bytes that is already
// zero; text that would not fit with its NUL is cut.
void put_text(const std::string& text, std::size_t field_size,
              std::uint8_t* field) {
  // A 20-byte field takes 19 bytes at most, and the NUL is the zero already there. field_size must
  // be at least 1, or the subtraction wraps.
  std::memcpy(field, text.data(), std::min(text.size(), field_size - 1));
}

void encode_record(const DataRecord& record, std::uint8_t* out) {
  for (const RecordField& field : kRecordFields) {
    if (field.text != nullptr) {
      put_text(record.*field.text, field.size, out + field.offset);
    } else {
      out[field.offset] = record.*field.byte;
    }
  }
  std::copy(record.icon.begin(), record.icon.end(), out + kRecordIconOffset);
}

std::string fault(std::size_t offset, const std::string& what) {
  return "byte " + std::to_string(offset) + ": " + what;
}

// Reads a NUL-terminated text from a field; false when the field holds no
// NUL.
bool get_text(const std::uint8_t* field, std::size_t field_size,
              std::string* text) {
  // The search ends with the field, so a NUL in the next field does not count. Bytes after the
  // first NUL are ignored.
  const auto* end =
      static_cast<const std::uint8_t*>(std::memchr(field, 0, field_size));
  if (end == nullptr) return false;
  text->assign(reinterpret_cast<const char*>(field),
               static_cast<std::size_t>(end - field));
  return true;
}

// in already points at the record; offset, the same place counted from the start of the file, and
// i serve only the messages.
bool decode_record(const std::uint8_t* in, std::size_t offset, std::size_t i,
                   DataRecord* record, std::string* err) {
  const std::string which = "record " + std::to_string(i) + ": ";
  for (const RecordField& field : kRecordFields) {
    if (field.byte != nullptr) {
      record->*field.byte = in[field.offset];
    } else if (!get_text(in + field.offset, field.size,
                         &(record->*field.text))) {
      *err = fault(offset + field.offset,
                   which + field.name + " has no NUL within its " +
                       std::to_string(field.size) + " bytes");
      return false;
    }
  }
  if (record->has_icon > 1) {
    *err = fault(offset + kRecordHasIconOffset,
                 which + "has_icon is " + std::to_string(record->has_icon) +
                     ", not 0 or 1");
    return false;
  }
  std::copy_n(in + kRecordIconOffset, ICON_SIZE, record->icon.begin());
  return true;
}

}  // namespace

std::string encode_data_file(const DataFile& file) {
  // Slots past the first 120 are left out, which also keeps the count within its signed 16-bit
  // field.
  const std::size_t count = std::min(file.slots.size(), MAX_DATA_RECORDS);
  std::string bytes(DATA_HEADER_SIZE + count * DATA_RECORD_SIZE, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(&bytes[0]);

  put_text(kDataMagic, kDataMagicSize, out + kDataMagicOffset);
  put_le16(static_cast<std::uint16_t>(count), out + kDataCountOffset);
  for (std::size_t i = 0; i < count; ++i) {
    encode_record(file.slots[i], out + DATA_HEADER_SIZE + i * DATA_RECORD_SIZE);
  }
  return bytes;
}

bool decode_data_file(const std::string& bytes, DataFile* file,
                      std::string* err) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (bytes.size() < DATA_HEADER_SIZE) {
    *err = fault(bytes.size(), "the file ends inside the " +
                                   std::to_string(DATA_HEADER_SIZE) +
                                   "-byte header");
    return false;
  }
  const std::string magic(kDataMagic, std::strlen(kDataMagic) + 1);
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (bytes[kDataMagicOffset + i] != magic[i]) {
      *err = fault(kDataMagicOffset + i,
                   std::string("the file does not begin with the magic ") +
                       kDataMagic + " and a NUL");
      return false;
    }
  }
  // Read as signed, so the bytes FF FF are reported as -1 and not as 65535.
  const auto count = static_cast<std::int16_t>(get_le16(in + kDataCountOffset));
  if (count < 0 || static_cast<std::size_t>(count) > MAX_DATA_RECORDS) {
    *err = fault(kDataCountOffset, "record count " + std::to_string(count) +
                                       " is not from 0 to " +
                                       std::to_string(MAX_DATA_RECORDS));
    return false;
  }
  const std::size_t records = static_cast<std::size_t>(count);
  const std::size_t length = DATA_HEADER_SIZE + records * DATA_RECORD_SIZE;
  // The offset told is where a short file ends or where a long one has its first extra byte: for 3
  // records, 1416 bytes, a file of 1000 gives byte 1000 and one of 1417 gives byte 1416.
  if (bytes.size() != length) {
    const std::string has =
        bytes.size() > kMaxDataFileSize
            ? "more than " + std::to_string(kMaxDataFileSize) + " bytes"
            : std::to_string(bytes.size());
    *err = fault(std::min(bytes.size(), length),
                 "record count " + std::to_string(records) + " needs " +
                     std::to_string(length) + " bytes, the file has " + has);
    return false;
  }

  // A fault above leaves *file as it was; one in a record leaves it partly filled.
  file->slots.assign(records, DataRecord{});
  for (std::size_t i = 0; i < records; ++i) {
    const std::size_t offset = DATA_HEADER_SIZE + i * DATA_RECORD_SIZE;
    if (!decode_record(in + offset, offset, i, &file->slots[i], err)) {
      return false;
    }
  }
  return true;
}

}  // namespace kva2zeb
