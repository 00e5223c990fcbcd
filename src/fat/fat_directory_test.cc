// Finding a short name in a directory's table: in any ASCII case, bytes
// above 127 as they are, and of two entries with one name the first.
#include "fat/fat_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

DirectoryEntry entry_named(const std::string& name, std::uint64_t offset) {
  DirectoryEntry entry;
  std::copy(name.begin(), name.end(), entry.name.begin());
  entry.offset = offset;
  return entry;
}

// The offset of the entry found, or 0 when none is.
std::uint64_t found_at(const FatDirectory& dir, const std::string& key) {
  const DirectoryEntry* entry = dir.find(key);
  return entry == nullptr ? 0 : entry->offset;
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
  FatDirectory dir;
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    dir.entries.push_back(entry_named(c.names[i], i + 1));
  }
  dir.index_all();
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

TEST(FatDirectory, FindsEveryNameOfALargeDirectoryAndThoseAddedLater) {
  FatDirectory dir;
  char name[12];
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(name, sizeof name, "N%07dICN", i);
    dir.entries.push_back(entry_named(name, static_cast<std::uint64_t>(i) + 1));
  }
  dir.index_all();
  for (int i = 20000; i < 30000; ++i) {
    std::snprintf(name, sizeof name, "n%07dicn", i);
    dir.add(entry_named(name, static_cast<std::uint64_t>(i) + 1));
  }
  for (int i = 0; i < 30000; ++i) {
    std::snprintf(name, sizeof name, "N%07dICN", i);
    ASSERT_EQ(found_at(dir, name), static_cast<std::uint64_t>(i) + 1) << name;
  }
  EXPECT_EQ(found_at(dir, "N0030000ICN"), 0u);
}

}  // namespace
}  // namespace kva2zeb
