/*
 * Checks the data file's encoding and decoding against bytes and messages written out by hand. The
 * encoding tests build the expected file field by field, with widths as plain numbers, so that a
 * changed layout constant shows up as a difference. The decoding tests take one round trip of two
 * records, then a table of damaged files, each a small change to the bytes from three_records().
 */
#include "formats/data_file.h"

#include <gtest/gtest.h>

#include "testing/sample_data_files.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The parts add up to 10 + 2 + 480 = 492 bytes. Only the low count byte is a parameter, which is
// enough for counts below 256.
std::string header_bytes(char count_low) {
  std::string h;
  field(&h, "ZEB.DATA", 10);  // magic, NUL and byte 9 zero
  h += count_low;             // count, low byte
  h += '\0';                  // count, high byte
  field(&h, "", 480);         // slots, zero in the file
  return h;
}

TEST(EncodeDataFile, NoRecordsIsHeaderOnly) {
  std::string bytes = encode_data_file(DataFile{});
  EXPECT_EQ(bytes.size(), DATA_HEADER_SIZE);
  EXPECT_EQ(bytes, header_bytes(0));
}

TEST(EncodeDataFile, RecordsFieldByField) {
  DataFile header;
  DataRecord editor;
  editor.name = "Editor";
  editor.path = "C:\\TOOLS\\EDITOR.EXE";
  editor.tail = "/N";
  editor.flag1 = '1';
  editor.flag2 = '0';
  editor.flag3 = '2';
  editor.has_icon = 1;
  // The bytes 0 to 199 all differ, so a shifted icon would not compare equal.
  for (std::size_t i = 0; i < ICON_SIZE; ++i) {
    editor.icon[i] = static_cast<std::uint8_t>(i);
  }
  DataRecord bare;  // no flags, no texts, no icon
  // 19 bytes is the longest name that fits its 20-byte field uncut.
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
  for (int i = 0; i < 200; ++i) expected += static_cast<char>(i);  // icon

  field(&expected, std::string(19, 'N'), 20);  // name at its width
  field(&expected, "", 40);                    // path
  field(&expected, "", 40);                    // tail
  // One run over bytes 100 to 107, from flag3 to has_icon.
  field(&expected, "", 8);                     // flags, has_icon 0
  field(&expected, "", 200);                   // icon

  std::string bytes = encode_data_file(header);
  EXPECT_EQ(bytes.size(), DATA_HEADER_SIZE + 2 * DATA_RECORD_SIZE);
  EXPECT_EQ(bytes, expected);
}

TEST(EncodeDataFile, CountIsLittleEndian) {
  DataFile header;
  // 120 is 0x78, so byte 10 holds the whole count and byte 11 is zero.
  header.slots.resize(MAX_DATA_RECORDS);
  std::string bytes = encode_data_file(header);
  EXPECT_EQ(bytes.size(), DATA_HEADER_SIZE + 120 * DATA_RECORD_SIZE);
  EXPECT_EQ(bytes[10], '\x78');
  EXPECT_EQ(bytes[11], '\0');
}

TEST(DecodeDataFile, GivesBackTheEncodedRecords) {
  DataFile header;
  header.slots.resize(2);
  DataRecord& editor = header.slots[0];
  // Name and path are filled up to their last byte before the NUL, so cutting one byte too many
  // would show.
  editor.name = std::string(19, 'N');
  editor.path = std::string(39, 'P');
  editor.tail = "/N";
  editor.flag1 = '1';
  // A flag may be any byte value, while has_icon must be 0 or 1. The second record keeps its
  // defaults, which covers empty texts.
  editor.flag3 = 0xff;
  editor.has_icon = 1;
  for (std::size_t i = 0; i < ICON_SIZE; ++i) {
    editor.icon[i] = static_cast<std::uint8_t>(255 - i);
  }
  DataFile decoded;
  std::string err;
  ASSERT_TRUE(decode_data_file(encode_data_file(header), &decoded, &err))
      << err;
  // This stops the test on a mismatch, because the loop below indexes both records.
  ASSERT_EQ(decoded.slots.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const DataRecord& want = header.slots[i];
    const DataRecord& got = decoded.slots[i];
    EXPECT_EQ(got.name, want.name) << i;
    EXPECT_EQ(got.path, want.path) << i;
    EXPECT_EQ(got.tail, want.tail) << i;
    EXPECT_EQ(got.flag1, want.flag1) << i;
    EXPECT_EQ(got.flag2, want.flag2) << i;
    EXPECT_EQ(got.flag3, want.flag3) << i;
    EXPECT_EQ(got.has_icon, want.has_icon) << i;
    EXPECT_EQ(got.icon, want.icon) << i;
  }
}

struct DamageCase {
  const char* label;
  // Works on its own copy of the bytes; lambdas without captures convert to this pointer type.
  std::string (*damage)(std::string bytes);
  const char* message;
};

class DecodeDamagedFileTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DecodeDamagedFileTest, SaysWhatIsWrongWhere) {
  const DamageCase& c = GetParam();
  DataFile header;
  std::string err;
  EXPECT_FALSE(decode_data_file(c.damage(three_records()), &header, &err));
  // The whole message is compared, so the offset, the record number and the field name are all
  // fixed by the table.
  EXPECT_EQ(err, c.message);
}

// A case must pass the checks that come before its own. The count cases keep the length of 3
// records, yet the count is reported because it is checked first. count_121 passes the length 2
// since its literal holds a NUL, which would otherwise end it after one byte.
INSTANTIATE_TEST_SUITE_P(
    Damage, DecodeDamagedFileTest,
    testing::Values(
        DamageCase{"cut_in_header",
                   [](std::string b) { return b.substr(0, 300); },
                   "byte 300: the file ends inside the 492-byte header"},
        DamageCase{"cut_in_record",
                   [](std::string b) { return b.substr(0, 1000); },
                   "byte 1000: record count 3 needs 1416 bytes, the file has "
                   "1000"},
        DamageCase{"one_byte_too_many", [](std::string b) { return b + '\0'; },
                   "byte 1416: record count 3 needs 1416 bytes, the file has "
                   "1417"},
        DamageCase{"as_long_as_the_longest",
                   [](std::string b) {
                     // 492 + 120 * 308 = 37452, the longest data file, so the size is still told
                     // exactly.
                     b.resize(37452);
                     return b;
                   },
                   "byte 1416: record count 3 needs 1416 bytes, the file has "
                   "37452"},
        DamageCase{"longer_than_the_longest",
                   [](std::string b) {
                     // One byte past the longest, where the message gives only the bound.
                     b.resize(37453);
                     return b;
                   },
                   "byte 1416: record count 3 needs 1416 bytes, the file has "
                   "more than 37452 bytes"},
        DamageCase{"wrong_magic",
                   [](std::string b) { return b.replace(4, 1, "_"); },
                   "byte 4: the file does not begin with the magic ZEB.DATA "
                   "and a NUL"},
        DamageCase{"magic_without_nul",
                   [](std::string b) { return b.replace(8, 1, "!"); },
                   "byte 8: the file does not begin with the magic ZEB.DATA "
                   "and a NUL"},
        DamageCase{
            "count_121",
            [](std::string b) { return b.replace(10, 2, "\x79\x00", 2); },
            "byte 10: record count 121 is not from 0 to 120"},
        DamageCase{"count_minus_1",
                   [](std::string b) { return b.replace(10, 2, "\xff\xff"); },
                   "byte 10: record count -1 is not from 0 to 120"},
        DamageCase{"name_without_nul",
                   [](std::string b) {
                     // Record 1 starts at 492 + 308 = 800 with its name. The 20 letters leave no
                     // NUL in the field, and the search must not run on into path.
                     return b.replace(492 + 308, 20, std::string(20, 'N'));
                   },
                   "byte 800: record 1: name has no NUL within its 20 bytes"},
        DamageCase{"tail_without_nul",
                   [](std::string b) {
                     return b.replace(492 + 60, 40, std::string(40, 'T'));
                   },
                   "byte 552: record 0: tail has no NUL within its 40 bytes"},
        DamageCase{"has_icon_2",
                   [](std::string b) {
                     // Record 2 starts at 1108, so its has_icon is at 1108 + 107 = 1215.
                     return b.replace(492 + 2 * 308 + 107, 1, "\x02");
                   },
                   "byte 1215: record 2: has_icon is 2, not 0 or 1"}),
    case_label<DamageCase>);

}  // namespace
}  // namespace kva2zeb
