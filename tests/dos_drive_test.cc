/*
 * Checks how DOS paths become host paths, against a fake file system held in memory and a table of
 * drive roots. Each row of the path table gives a DOS spelling and the host path it must yield, or
 * none when the drive stands for nothing. A further test counts directory listings across several
 * lookups on one DosDrives object, and the last one reads the roots from environment variables,
 * which it sets and clears itself because they belong to the whole process.
 */
#include "dos_drive.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_file_system.h"
#include "test_support.h"

namespace kva2zeb {
namespace {

struct DriveCase {
  const char* label;
  const char* dos_path;
  const char* host_path;  // nullptr: the drive stands for nothing
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside DriveCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.label; }

class DosDrivesTest : public testing::TestWithParam<DriveCase> {
 protected:
  // Mixed holds three names that differ in case alone, for the tie rules. The root of D: ends in a
  // slash, yet the expected path is /d/ICONS with a single one.
  DosDrivesTest() {
    fs_.add_file("/c/ICONS/Editor.icn", "");
    fs_.add_file("/c/_dat/dosapp.lst", "");
    fs_.add_file("/c/Mixed/abc", "");
    fs_.add_file("/c/Mixed/Abc", "");
    fs_.add_file("/c/Mixed/ABC", "");
    // 0xC9 and 0xE9 differ by 0x20, just as an ASCII capital and its small letter do. A fold that
    // went beyond ASCII would wrongly match \xe9t\xe9 to this name.
    fs_.add_file("/c/\xc9T\xc9", "");
    fs_.add_directory("/d/ICONS");
    roots_['C' - 'A'] = "/c";
    roots_['D' - 'A'] = "/d/";
  }

  FakeFileSystem fs_;
  // Indexed by drive letter less 'A'. Only C and D are filled in, which makes E: the unmapped
  // drive.
  DriveRoots roots_;
};

TEST_P(DosDrivesTest, MapsOntoHost) {
  const DriveCase& c = GetParam();
  DosDrives drives(&fs_, roots_);
  std::string host, err;
  bool mapped = drives.host_path(c.dos_path, &host, &err);
  if (c.host_path == nullptr) {
    EXPECT_FALSE(mapped) << host;
    EXPECT_FALSE(err.empty());
  } else {
    EXPECT_TRUE(mapped) << err;
    EXPECT_EQ(host, c.host_path);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DosDrivesTest,
    testing::Values(
        DriveCase{"exact", "C:\\ICONS\\Editor.icn", "/c/ICONS/Editor.icn"},
        DriveCase{"other_case", "c:\\icons\\EDITOR.ICN", "/c/ICONS/Editor.icn"},
        DriveCase{"no_drive_is_c", "ICONS\\Editor.icn", "/c/ICONS/Editor.icn"},
        DriveCase{"rooted_without_drive", "\\ICONS\\", "/c/ICONS"},
        DriveCase{"drive_relative", "C:ICONS\\", "/c/ICONS"},
        DriveCase{"slashes", "C:/icons/editor.icn", "/c/ICONS/Editor.icn"},
        DriveCase{"empty_and_dot_parts", "C:\\\\ICONS\\.\\\\Editor.icn",
                  "/c/ICONS/Editor.icn"},
        DriveCase{"dotdot_held_at_root", "C:\\..\\..\\ICONS", "/c/ICONS"},
        DriveCase{"dotdot_inside", "C:\\ICONS\\..\\_DAT\\DOSAPP.LST",
                  "/c/_dat/dosapp.lst"},
        DriveCase{"drive_root", "C:\\", "/c"},
        DriveCase{"missing_keeps_spelling", "C:\\_DAT\\DOSMGR.DAT",
                  "/c/_dat/DOSMGR.DAT"},
        DriveCase{"below_missing_keeps_spelling", "C:\\New\\Sub\\F",
                  "/c/New/Sub/F"},
        DriveCase{"exact_spelling_wins_tie", "C:\\Mixed\\abc", "/c/Mixed/abc"},
        DriveCase{"tie_takes_first_in_byte_order", "C:\\Mixed\\aBC",
                  "/c/Mixed/ABC"},
        DriveCase{"high_bytes_compare_exactly", "C:\\\xe9t\xe9",
                  "/c/\xe9t\xe9"},
        DriveCase{"ascii_folds_beside_high_bytes", "C:\\\xc9t\xc9",
                  "/c/\xc9T\xc9"},
        DriveCase{"other_drive_lower_case", "d:\\icons", "/d/ICONS"},
        DriveCase{"unmapped_drive", "E:\\X", nullptr},
        DriveCase{"not_a_letter", "1:\\X", nullptr}),
    case_label<DriveCase>);

TEST(DosDrivesListing, EachDirectoryIsListedOnce) {
  FakeFileSystem fs;
  for (const char* name : {"/c/I/ONE.ICN", "/c/I/TWO.ICN", "/c/I/THREE.ICN"}) {
    fs.add_file(name, "");
  }
  DosDrives drives(&fs, fake_drive_c());
  std::string host, err;
  for (const char* path : {"i\\one.icn", "i\\two.icn", "i\\three.icn",
                           "i\\four.icn", "I\\ONE.ICN"}) {
    // The fourth name does not exist and the fifth repeats the first in capitals; neither may
    // cause a second listing of a directory.
    ASSERT_TRUE(drives.host_path(path, &host, &err));
  }
  EXPECT_EQ(host, "/c/I/ONE.ICN");
  // Comparing the whole map also shows that no other directory, such as the one above /c, was
  // listed.
  EXPECT_EQ(fs.listings, (std::map<std::string, int>{{"/c", 1}, {"/c/I", 1}}));
}

TEST(DriveRootsFromEnvironment, NamesDrivesAndDefaultsC) {
  setenv("KVA2ZEB_DRIVE_D", "/mnt/d", 1);
  // A variable set to nothing counts as unset for C:, which then falls back to the current
  // directory.
  setenv("KVA2ZEB_DRIVE_C", "", 1);
  unsetenv("KVA2ZEB_DRIVE_E");
  DriveRoots roots = drive_roots_from_environment();
  EXPECT_EQ(roots['C' - 'A'], ".");
  EXPECT_EQ(roots['D' - 'A'], "/mnt/d");
  EXPECT_EQ(roots['E' - 'A'], "");

  setenv("KVA2ZEB_DRIVE_C", "/emu/c", 1);
  EXPECT_EQ(drive_roots_from_environment()['C' - 'A'], "/emu/c");
  unsetenv("KVA2ZEB_DRIVE_C");
  unsetenv("KVA2ZEB_DRIVE_D");
}

}  // namespace
}  // namespace kva2zeb
