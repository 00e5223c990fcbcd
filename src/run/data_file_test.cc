/*
 * Checks the bytes that encode_data_file gives, and the file that write_data_file leaves, against
 * images built by hand. The expected bytes come from literal widths instead of the layout
 * constants, so a moved offset or a resized field shows up as a mismatch. The little-endian
 * helpers get a round trip of their own, and the writing runs on a fake file system.
 */
#include "run/data_file.h"

#include <gtest/gtest.h>

#include "dos/le_bytes.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

// The parts come to 10 + 2 + 480 = 492 bytes. The high count byte is fixed at zero, so this serves
// only counts that fit the low byte.
std::string header_bytes(char count_low) {
  std::string h;
  field(&h, "ZEB.DATA", 10);  // magic, NUL and byte 9 zero
  h += count_low;             // count, low byte
  h += '\0';                  // count, high byte
  field(&h, "", 480);         // slots, zero in the file
  return h;
}

TEST(EncodeDataFile, NoRecordsIsHeaderOnly) {
  std::string bytes = encode_data_file(DataHeader{});
  EXPECT_EQ(bytes.size(), DATA_HEADER_SIZE);
  EXPECT_EQ(bytes, header_bytes(0));
}

TEST(EncodeDataFile, RecordsFieldByField) {
  DataHeader header;
  DataRecord editor;
  editor.name = "Editor";
  editor.path = "C:\\TOOLS\\EDITOR.EXE";
  editor.tail = "/N";
  editor.flag1 = '1';
  editor.flag2 = '0';
  editor.flag3 = '2';
  editor.has_icon = 1;
  for (std::size_t i = 0; i < ICON_SIZE; ++i) {
    editor.icon[i] = static_cast<std::uint8_t>(i);
  }
  DataRecord bare;  // no flags, no texts, no icon
  // Nineteen letters are the longest name that still leaves the NUL its place in the 20-byte
  // field.
  bare.name = std::string(19, 'N');
  header.slots = {editor, bare};

  std::string expected = header_bytes(2);
  field(&expected, "Editor", 20);                 // name
  field(&expected, "C:\\TOOLS\\EDITOR.EXE", 40);  // path
  field(&expected, "/N", 40);                     // tail
  expected += '2';                                // flag3 at 100
  field(&expected, "", 3);                        // 101-103 unset
  expected += '1';                                // flag1 at 104
  expected += '\0';                               // 105 unset
  expected += '0';                                // flag2 at 106
  expected += '\x01';                             // has_icon at 107
  // Each icon byte equals its index, so a shifted or reordered icon can't compare equal.
  for (int i = 0; i < 200; ++i) expected += static_cast<char>(i);  // icon

  field(&expected, std::string(19, 'N'), 20);  // name at its width
  field(&expected, "", 40);                    // path
  field(&expected, "", 40);                    // tail
  field(&expected, "", 8);                     // flags, has_icon 0
  field(&expected, "", 200);                   // icon

  std::string bytes = encode_data_file(header);
  EXPECT_EQ(bytes.size(), DATA_HEADER_SIZE + 2 * DATA_RECORD_SIZE);
  EXPECT_EQ(bytes, expected);
}

TEST(EncodeDataFile, CountIsLittleEndian) {
  DataHeader header;
  header.slots.resize(MAX_DATA_RECORDS);
  std::string bytes = encode_data_file(header);
  EXPECT_EQ(bytes.size(), DATA_HEADER_SIZE + 120 * DATA_RECORD_SIZE);
  // 120 is 0x78, which goes in the low byte and leaves the high one zero; a big-endian count would
  // swap them.
  EXPECT_EQ(bytes[10], '\x78');
  EXPECT_EQ(bytes[11], '\0');
}

TEST(LittleEndian16, RoundTrips) {
  for (std::uint16_t value :
       std::initializer_list<std::uint16_t>{0x0000, 0x0003, 0x1234, 0xffff}) {
    std::uint8_t bytes[2];
    put_le16(value, bytes);
    EXPECT_EQ(bytes[0], value & 0xff) << value;
    EXPECT_EQ(bytes[1], value >> 8) << value;
    EXPECT_EQ(get_le16(bytes), value);
  }
}

TEST(WriteDataFile, GoesToTheFixedPathThroughTheDrives) {
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", "old");
  DosDrives drives(&fs, fake_drive_c());
  std::string err;
  ASSERT_TRUE(write_data_file(DataHeader{}, &drives, &err)) << err;
  EXPECT_EQ(fs.files["/c/_DAT/DOSMGR.DAT"], header_bytes(0));
  // Still one file: the old one was replaced, and no second file stays beside it.
  EXPECT_EQ(fs.files.size(), 1u);
}

}  // namespace
}  // namespace kva2zeb
