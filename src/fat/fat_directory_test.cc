// Finding a short name in a directory's table: in any ASCII case, bytes
// above 127 as they are, and of two entries with one name the first; and a
// directory entry's 32 bytes, written and read back.
#include "fat/fat_directory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The 32 bytes of an entry that holds only its 11-byte name.
std::array<std::uint8_t, fat::kEntrySize> entry_named(const std::string& name) {
  std::array<std::uint8_t, fat::kEntrySize> raw = {};
  std::copy(name.begin(), name.end(), raw.begin() + fat::DIR_Name);
  return raw;
}

// A directory of one space, its entries numbered from 0 at offset 0.
FatDirectory directory_at_0() {
  FatDirectory dir;
  dir.add_space(0, fat::kMaxDirectoryEntries);
  return dir;
}

void add_named(FatDirectory* dir, const std::string& name,
               std::uint32_t number) {
  dir->add(entry_named(name).data(), FatType::kFat16,
           std::uint64_t{number} * fat::kEntrySize);
}

// The number of the entry found, or 0 when none is.
std::uint64_t found_at(const FatDirectory& dir, const std::string& key) {
  const DirectoryEntry* entry = dir.find(key);
  return entry == nullptr ? 0 : entry->offset / fat::kEntrySize;
}

struct FindCase {
  const char* label;
  std::vector<std::string> names;  // in the directory's order, at 1, 2, ...
  std::string key;
  std::uint64_t expected;  // 0: not found
};

class FindInDirectory : public testing::TestWithParam<FindCase> {};

TEST_P(FindInDirectory, FindsTheFirstEntryOfTheName) {
  const FindCase& c = GetParam();
  FatDirectory dir = directory_at_0();
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    add_named(&dir, c.names[i], static_cast<std::uint32_t>(i) + 1);
  }
  EXPECT_EQ(found_at(dir, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindInDirectory,
    testing::Values(
        FindCase{"capitals", {"README  TXT", "PROG0001ICN"}, "PROG0001ICN", 2},
        FindCase{
            "small_letters_in_the_entry", {"prog0001icn"}, "PROG0001ICN", 1},
        FindCase{"a_and_z", {"azaz    zaz"}, "AZAZ    ZAZ", 1},
        FindCase{"small_letters_in_the_extension_only",
                 {"PROG0001icn"},
                 "PROG0001ICN",
                 1},
        FindCase{"first_of_two_in_capitals",
                 {"ReadMe  Txt", "README  TXT"},
                 "README  TXT",
                 1},
        FindCase{"last_byte_differs", {"PROG0001ICO"}, "PROG0001ICN", 0},
        FindCase{"first_byte_differs", {"QROG0001ICN"}, "PROG0001ICN", 0},
        // 0xE1 and 0xC1 differ only as a and A do in their low bits.
        FindCase{"high_byte_kept",
                 {"\xE1"
                  "BC     TXT"},
                 "\xC1"
                 "BC     TXT",
                 0},
        FindCase{"high_byte_matched",
                 {"\xE1"
                  "BC     TXT"},
                 "\xE1"
                 "BC     TXT",
                 1},
        // '@' and '[' border A to Z; '`' and '{' border a to z.
        FindCase{"bytes_beside_the_letters", {"@[`{    TXT"}, "@[`{    TXT", 1},
        FindCase{"bytes_beside_the_letters_not_folded",
                 {"`{      TXT"},
                 "@[      TXT",
                 0},
        FindCase{"key_of_another_length", {"PROG0001ICN"}, "PROG0001IC", 0},
        FindCase{"empty_directory", {}, "PROG0001ICN", 0}),
    case_label<FindCase>);

// The names go into the table as the directory grows, and later ones are
// found before the table is made again; of two with one name the first
// is found, whether the table holds both or only the first.
TEST(FatDirectory, FindsEveryNameOfALargeDirectoryAndThoseAddedLater) {
  FatDirectory dir = directory_at_0();
  add_named(&dir, "TWICE   ICN", 60000);
  char name[12];
  for (int i = 0; i < 30000; ++i) {
    std::snprintf(name, sizeof name, i < 20000 ? "N%07dICN" : "n%07dicn", i);
    add_named(&dir, name, static_cast<std::uint32_t>(i) + 1);
  }
  add_named(&dir, "twice   icn", 60001);
  add_named(&dir, "n0000007icn", 60002);
  for (int i = 0; i < 30000; ++i) {
    std::snprintf(name, sizeof name, "N%07dICN", i);
    ASSERT_EQ(found_at(dir, name), static_cast<std::uint64_t>(i) + 1) << name;
  }
  EXPECT_EQ(found_at(dir, "TWICE   ICN"), 60000u);
  EXPECT_EQ(found_at(dir, "N0030000ICN"), 0u);
}

// What a look-up tells of an entry comes back as the entry held it: the
// high word of the first cluster on FAT32 only, a leading 0x05 as 0xE5, an
// offset past 4 GiB in the second space of the directory; and as a
// replace changed it.
TEST(FatDirectory, TellsWhatTheEntryHolds) {
  std::array<std::uint8_t, fat::kEntrySize> raw = entry_named(
      "\x05"
      "BC     DAT");
  raw[fat::DIR_Attr] = fat::kReadOnly | fat::kArchive;
  put_le16(0x0012, &raw[fat::DIR_FstClusHI]);
  put_le16(0x3456, &raw[fat::DIR_FstClusLO]);
  put_le32(0x89ABCDEF, &raw[fat::DIR_FileSize]);
  const std::uint64_t offset = 0x123456789A0;
  const std::string key =
      "\xE5"
      "BC     DAT";
  for (FatType type : {FatType::kFat16, FatType::kFat32}) {
    SCOPED_TRACE(type == FatType::kFat32 ? "FAT32" : "FAT16");
    FatDirectory dir;
    dir.add_space(0x1000, 16);
    dir.add_space(offset - 5 * fat::kEntrySize, 16);
    dir.add(raw.data(), type, offset);
    const DirectoryEntry* entry = dir.find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(display_name(entry->name), key.substr(0, 3) + ".DAT");
    EXPECT_EQ(entry->attributes, fat::kReadOnly | fat::kArchive);
    EXPECT_EQ(entry->first_cluster,
              type == FatType::kFat32 ? 0x00123456u : 0x3456u);
    EXPECT_EQ(entry->size, 0x89ABCDEFu);
    EXPECT_EQ(entry->offset, offset);
    EXPECT_EQ(dir.names(), std::vector<ShortName>{entry->name});

    std::array<std::uint8_t, fat::kEntrySize> replaced = raw;
    put_le16(0x0777, &replaced[fat::DIR_FstClusLO]);
    put_le32(5, &replaced[fat::DIR_FileSize]);
    dir.update(replaced.data(), type, offset);
    EXPECT_EQ(entry->first_cluster,
              type == FatType::kFat32 ? 0x00120777u : 0x0777u);
    EXPECT_EQ(entry->size, 5u);
    EXPECT_EQ(dir.find(key), entry);
  }
}

struct EncodeCase {
  const char* label;
  FatType type;
  const char* name;  // 11 bytes, as DirectoryEntry holds it
  std::uint32_t first_cluster;
  std::uint8_t first_byte;        // as the entry holds it
  std::uint16_t cluster_high;     // as the entry holds it
  std::uint32_t decoded_cluster;  // what decode_entry reads back
};

class EncodeEntry : public testing::TestWithParam<EncodeCase> {};

std::uint16_t field16(const std::array<std::uint8_t, fat::kEntrySize>& raw,
                      std::size_t at) {
  return get_le16(&raw[at]);
}

// An entry written over one whose every byte is 0xAA keeps the bytes it
// does not hold (the time of creation, the date of the last access),
// holds the time it was written, and reads back as it was written, except
// that below FAT32 no high cluster word is kept. A new entry holds the
// same, created and last accessed when it was written, and zeros in every
// other byte.
TEST_P(EncodeEntry, ReadsBackAsWritten) {
  const EncodeCase& c = GetParam();
  DirectoryEntry entry;
  std::copy(c.name, c.name + fat::kNameSize, entry.name.begin());
  entry.attributes = fat::kReadOnly | fat::kArchive;
  entry.first_cluster = c.first_cluster;
  entry.size = 0x89ABCDEF;
  const DosTimestamp written = {0x5A21, 0x7BCD};
  for (bool is_new : {false, true}) {
    SCOPED_TRACE(is_new ? "new entry" : "entry written over");
    std::array<std::uint8_t, fat::kEntrySize> raw;
    raw.fill(0xAA);
    if (is_new) {
      encode_new_entry(entry, c.type, written, raw.data());
    } else {
      encode_entry(entry, c.type, written, raw.data());
    }

    EXPECT_EQ(raw[fat::DIR_Name], c.first_byte);
    EXPECT_EQ(std::string(raw.begin() + 1, raw.begin() + fat::kNameSize),
              std::string(c.name + 1, fat::kNameSize - 1));
    EXPECT_EQ(raw[fat::DIR_Attr], fat::kReadOnly | fat::kArchive);
    EXPECT_EQ(field16(raw, fat::DIR_FstClusHI), c.cluster_high);
    EXPECT_EQ(field16(raw, fat::DIR_FstClusLO), c.first_cluster & 0xFFFF);
    EXPECT_EQ(get_le32(&raw[fat::DIR_FileSize]), 0x89ABCDEFu);
    EXPECT_EQ(field16(raw, fat::DIR_ModDate), 0x5A21);
    EXPECT_EQ(field16(raw, fat::DIR_ModTime), 0x7BCD);
    EXPECT_EQ(field16(raw, fat::DIR_CrtDate), is_new ? 0x5A21 : 0xAAAA);
    EXPECT_EQ(field16(raw, fat::DIR_CrtTime), is_new ? 0x7BCD : 0xAAAA);
    EXPECT_EQ(field16(raw, fat::DIR_LstAccDate), is_new ? 0x5A21 : 0xAAAA);
    for (std::size_t at = fat::DIR_Attr + 1; at < fat::DIR_CrtTime; ++at) {
      EXPECT_EQ(raw[at], is_new ? 0 : 0xAA) << "byte " << at;
    }

    const DirectoryEntry back = decode_entry(raw.data(), c.type, 0x40);
    EXPECT_EQ(back.name, entry.name);
    EXPECT_EQ(back.attributes, entry.attributes);
    EXPECT_EQ(back.first_cluster, c.decoded_cluster);
    EXPECT_EQ(back.size, entry.size);
    EXPECT_EQ(back.offset, 0x40u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeEntry,
    testing::Values(
        EncodeCase{"fat12", FatType::kFat12, "PROG0001ICN", 0x0FF6, 'P', 0,
                   0x0FF6},
        EncodeCase{"fat16_name_that_starts_with_0xE5", FatType::kFat16,
                   "\xE5"
                   "BC     DAT",
                   0xFFF6, 0x05, 0, 0xFFF6},
        EncodeCase{"fat16_drops_a_high_word", FatType::kFat16, "DATA    BIN",
                   0x00123456, 'D', 0, 0x3456},
        EncodeCase{"fat32_high_word", FatType::kFat32, "DATA    BIN",
                   0x0FEDCBA9, 'D', 0x0FED, 0x0FEDCBA9},
        EncodeCase{"fat32_name_that_starts_with_0xE5", FatType::kFat32,
                   "\xE5"
                   "BC     DAT",
                   0x00010000, 0x05, 0x0001, 0x00010000}),
    case_label<EncodeCase>);

}  // namespace
}  // namespace kva2zeb
