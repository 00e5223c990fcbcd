/*
 * Checks how a program path and an icon directory become the DOS path of an icon file, and how
 * that file's bytes end up in a record. The string steps (splitting, joining, closing the
 * directory with a backslash) are tables of cases run through parameterized tests. Loading works
 * on a fake file system behind a fake drive, so a test first puts files or failures in place, then
 * loads, then looks at the record, the returned flag and the message. One more test sends a long
 * list through a whole conversion and counts the listings and opens it took.
 */
#include "run/icon_loader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <utility>

#include "run/conversion_run.h"
#include "testing/fake_drive_roots.h"
#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// DosPathParts as strings, which outlive the case's path.
struct ExpectedParts {
  std::string drive;
  std::string directory;
  std::string name;
  std::string extension;
};

struct SplitCase {
  const char* label;
  std::string path;
  ExpectedParts expected;
};

class SplitPathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, Splits) {
  const SplitCase& c = GetParam();
  // The parts are views into c.path, which belongs to the test parameter and so lives until the
  // checks are done. Passing a temporary string here would leave them dangling.
  const DosPathParts parts = split_path(c.path);
  EXPECT_EQ(parts.drive, c.expected.drive);
  EXPECT_EQ(parts.directory, c.expected.directory);
  EXPECT_EQ(parts.name, c.expected.name);
  EXPECT_EQ(parts.extension, c.expected.extension);
}

// Long enough to pass the directory limit without reaching the 80-character one: "C:\", 70 letters
// and "\F.EXE" make 79 characters. The directory alone is 72, so it is cut to 65, the backslash
// and 64 letters, and loses its closing separator, while name and extension are still found.
const std::string k70(70, 'D');

// The limits apply one after another. With 80 letters after "C:\", the first 80 characters hold
// only 77 of them, so neither the second separator nor the dot is seen: the directory is "\" and
// the name is the first 8 letters. The extension starts at the last dot, so "ARC.TAR.GZ" keeps
// "ARC.TAR" as its name, and its limit of 4 counts the dot.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitPathTest,
    testing::Values(
        SplitCase{"full",
                  "C:\\TOOLS\\EDITOR.EXE",
                  {"C:", "\\TOOLS\\", "EDITOR", ".EXE"}},
        SplitCase{
            "name_cut_to_8", "WORDPROCESS.COM", {"", "", "WORDPROC", ".COM"}},
        SplitCase{
            "ends_in_backslash", "C:\\TOOLS\\", {"C:", "\\TOOLS\\", "", ""}},
        SplitCase{"empty", "", {"", "", "", ""}},
        SplitCase{"dot_is_directory", "C:\\A\\.", {"C:", "\\A\\.", "", ""}},
        SplitCase{
            "dotdot_is_directory", "C:\\A\\..", {"C:", "\\A\\..", "", ""}},
        SplitCase{"lone_dotdot", "..", {"", "..", "", ""}},
        SplitCase{"several_dots",
                  "C:\\A.B\\ARC.TAR.GZ",
                  {"C:", "\\A.B\\", "ARC.TAR", ".GZ"}},
        SplitCase{"extension_cut_to_4",
                  "X\\FILE.LONGEXT",
                  {"", "X\\", "FILE", ".LON"}},
        SplitCase{"dot_in_directory_only",
                  "C:\\A.B\\NOEXT",
                  {"C:", "\\A.B\\", "NOEXT", ""}},
        SplitCase{"long_directory_cut_to_65",
                  "C:\\" + k70 + "\\F.EXE",
                  {"C:", "\\" + k70.substr(0, 64), "F", ".EXE"}},
        SplitCase{"only_80_characters_looked_at",
                  "C:\\" + std::string(80, 'D') + "\\F.EXE",
                  {"C:", "\\", "DDDDDDDD", ""}},
        SplitCase{"drive_without_separator",
                  "C:EDIT.EXE",
                  {"C:", "", "EDIT", ".EXE"}},
        SplitCase{"leading_blanks_passed_over",
                  "   C:\\ED.EXE",
                  {"C:", "\\", "ED", ".EXE"}},
        SplitCase{"leading_tab_kept", "\tED.EXE", {"", "", "\tED", ".EXE"}},
        SplitCase{"slash_separators",
                  "C:/TOOLS/ED.EXE",
                  {"C:", "/TOOLS/", "ED", ".EXE"}},
        SplitCase{"colon_elsewhere_is_ordinary",
                  "AB:C.EXE",
                  {"", "", "AB:C", ".EXE"}}),
    case_label<SplitCase>);

struct IconNameCase {
  const char* label;
  std::string path;
  std::string icon_dir;
  std::string expected;
};

class IconFileNameTest : public testing::TestWithParam<IconNameCase> {};

// The same name first, or after a longer one built in the same string.
TEST_P(IconFileNameTest, Joins) {
  const IconNameCase& c = GetParam();
  // The comparison is finished before the temporary IconFileNames goes away, which matters because
  // of returns a reference to a string inside it.
  EXPECT_EQ(IconFileNames(c.icon_dir).of(c.path), c.expected);
  IconFileNames names(c.icon_dir);
  // A name of the full 8 letters goes first, so that letters left over from it would show up in
  // the shorter names of most cases.
  names.of("C:\\TOOLS\\LONGNAME.EXE");
  EXPECT_EQ(names.of(c.path), c.expected);
  EXPECT_EQ(names.last(), c.expected);
}

// The icon directory goes through split_path too, so its leading blanks are dropped and a final
// ".." counts as directory and gets a separator. An empty file name is not an error: the result is
// just ".icn" in the search directory.
INSTANTIATE_TEST_SUITE_P(
    Paths, IconFileNameTest,
    testing::Values(
        IconNameCase{"program_in_directory", "C:\\TOOLS\\EDITOR.EXE",
                     "D:\\ICONS\\", "D:\\ICONS\\EDITOR.icn"},
        IconNameCase{"long_name", "WORDPROCESS.COM", "D:\\ICONS\\",
                     "D:\\ICONS\\WORDPROC.icn"},
        IconNameCase{"empty_path", "", "D:\\ICONS\\", "D:\\ICONS\\.icn"},
        IconNameCase{"path_ends_in_backslash", "C:\\TOOLS\\", "D:\\ICONS\\",
                     "D:\\ICONS\\.icn"},
        IconNameCase{"drive_root", "ED.EXE", "D:\\", "D:\\ED.icn"},
        IconNameCase{"no_drive", "ED.EXE", "ICONS\\", "ICONS\\ED.icn"},
        IconNameCase{"slash_then_backslash", "ED.EXE", "C:/ICONS/\\",
                     "C:/ICONS/\\ED.icn"},
        IconNameCase{"icon_dir_ending_in_dotdot", "ED.EXE", "C:\\A\\..",
                     "C:\\A\\..\\ED.icn"},
        IconNameCase{"leading_blanks", "  C:\\ED.EXE", "  C:\\I\\",
                     "C:\\I\\ED.icn"},
        // Only 80 characters are looked at: a separator that is the 80th
        // leaves no file name, one just past it is not seen.
        IconNameCase{"separator_is_80th_character",
                     "C:\\" + std::string(76, 'D') + "\\X.EXE", "D:\\ICONS\\",
                     "D:\\ICONS\\.icn"},
        IconNameCase{"separator_is_81st_character",
                     "C:\\" + std::string(77, 'D') + "\\X.EXE", "D:\\ICONS\\",
                     "D:\\ICONS\\DDDDDDDD.icn"}),
    case_label<IconNameCase>);

// Icon files on a fake drive C: at /c.
class LoadIconTest : public testing::Test {
 protected:
  LoadIconTest() : drives_(&fs_, fake_drive_c()) {}

  // Counts up from 1, so for the sizes used here, at most 200, no byte is zero and file data can
  // be told from zero padding. The 256th byte would wrap to zero.
  static std::string bytes(std::size_t size) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i) data += static_cast<char>(i + 1);
    return data;
  }

  // Starts from a record that already claims an icon, so a test also sees whether load resets
  // has_icon. Each call makes a new IconLoader, while fs_ and drives_ carry over from one call to
  // the next within a test.
  DataRecord load(const std::string& path) {
    DataRecord record;
    record.path = path;
    record.icon.fill(0xee);  // the loader must clear what it does not fill
    record.has_icon = 1;
    err_.clear();
    loaded_ = IconLoader("C:\\ICONS\\", &drives_).load(&record, &err_);
    return record;
  }

  // Gives all 200 bytes, zeros included, so a comparison also covers the part that the file did
  // not fill.
  static std::string icon_of(const DataRecord& record) {
    return std::string(record.icon.begin(), record.icon.end());
  }

  // Declared before drives_, which is given its address: members are built in this order and
  // destroyed in the reverse one.
  FakeFileSystem fs_;
  DosDrives drives_;
  bool loaded_ = false;  // what the last load returned, and its message
  std::string err_;
};

// The program's own directory and extension play no part in the look-up, and bytes after the 200th
// are ignored.
TEST_F(LoadIconTest, WholeIconFromExactOrLongerFile) {
  fs_.add_file("/c/ICONS/EXACT.icn", bytes(200));
  fs_.add_file("/c/ICONS/LONGER.icn", bytes(200) + "more");
  for (const char* path : {"C:\\A\\EXACT.EXE", "LONGER.COM"}) {
    DataRecord record = load(path);
    EXPECT_EQ(record.has_icon, 1) << path;
    EXPECT_EQ(icon_of(record), bytes(200)) << path;
  }
}

TEST_F(LoadIconTest, ShortFileGivesItsBytesAndNoIcon) {
  fs_.add_file("/c/ICONS/SHORT.icn", bytes(150));
  DataRecord record = load("SHORT.EXE");
  EXPECT_EQ(record.has_icon, 0);
  EXPECT_EQ(icon_of(record), bytes(150) + std::string(50, '\0'));
}

TEST_F(LoadIconTest, ReadErrorCountsAsShortFile) {
  fs_.add_file("/c/ICONS/BAD.icn", bytes(200));
  // The fake file fails after 100 of its 200 bytes. Those 100 stay in the icon with zeros after
  // them, as for a short file, but load also returns false.
  fs_.read_error_after["/c/ICONS/BAD.icn"] = 100;
  DataRecord record = load("BAD.EXE");
  EXPECT_EQ(record.has_icon, 0);
  EXPECT_EQ(icon_of(record), bytes(100) + std::string(100, '\0'));
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(err_, "C:\\ICONS\\BAD.icn: fake read error");
}

// A file that is there but cannot be looked at, or a directory that cannot
// be listed, is not a missing icon: the caller is told, with the DOS path.
TEST_F(LoadIconTest, FailedLookUpIsReported) {
  fs_.add_file("/c/ICONS/SEEN.icn", bytes(200));
  fs_.unprobeable.insert("/c/ICONS/SEEN.icn");
  DataRecord record = load("SEEN.EXE");
  EXPECT_EQ(record.has_icon, 0);
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(err_,
            "C:\\ICONS\\SEEN.icn: cannot look for /c/ICONS/SEEN.icn: "
            "fake I/O error");

  // OTHER.icn does not exist under that exact name, so the directory has to be listed to look for
  // another spelling. When the listing fails, the icon cannot be called missing.
  fs_.unlistable.insert("/c/ICONS");
  load("OTHER.EXE");
  EXPECT_FALSE(loaded_);
  EXPECT_EQ(err_, "C:\\ICONS\\OTHER.icn: cannot list /c/ICONS: fake I/O error");
}

TEST_F(LoadIconTest, MissingFileGivesZeroIcon) {
  fs_.add_file("/c/ICONS/OTHER.icn", bytes(200));
  // The last two paths have no file name, so the file looked for is ".icn". That counts as an
  // ordinary missing icon, and load still returns true.
  for (const char* path : {"MISSING.EXE", "", "C:\\TOOLS\\"}) {
    DataRecord record = load(path);
    EXPECT_EQ(record.has_icon, 0) << path;
    EXPECT_EQ(icon_of(record), std::string(200, '\0')) << path;
    EXPECT_TRUE(loaded_) << err_;
  }
}

// One loader serves a whole run: each record's icon path is its own, however
// long the one before it was.
TEST_F(LoadIconTest, OneLoaderForManyRecords) {
  fs_.add_file("/c/ICONS/LONGNAME.icn", bytes(200));
  fs_.add_file("/c/ICONS/B.icn", bytes(200));
  IconLoader icons("C:\\ICONS\\", &drives_);
  // The order matters: a short name follows a long one, and "LONGNAM" is one letter short of a
  // file that exists, so a leftover letter would wrongly find LONGNAME.icn.
  for (const auto& [path, has_icon] :
       {std::pair<const char*, int>{"C:\\X\\LONGNAME.EXE", 1},
        {"B.EXE", 1},
        {"LONGNAM.EXE", 0},
        {"B.COM", 1}}) {
    DataRecord record;
    record.path = path;
    std::string err;
    EXPECT_TRUE(icons.load(&record, &err)) << path << ": " << err;
    EXPECT_EQ(record.has_icon, has_icon) << path;
  }
}

TEST_F(LoadIconTest, FileInOtherCase) {
  // Directory, name and extension all differ in case from the path asked for, C:\ICONS\EDITOR.icn.
  fs_.add_file("/c/icons/editor.ICN", bytes(200));
  EXPECT_EQ(load("C:\\TOOLS\\EDITOR.EXE").has_icon, 1);
}

TEST_F(LoadIconTest, UnmappedDriveGivesNoIcon) {
  DataRecord record;
  record.path = "ED.EXE";
  std::string err;
  EXPECT_FALSE(IconLoader("Q:\\ICONS\\", &drives_).load(&record, &err));
  EXPECT_EQ(err,
            "Q:\\ICONS\\ED.icn: drive Q: stands for no host directory "
            "(KVA2ZEB_DRIVE_Q is not set)");
  EXPECT_EQ(record.has_icon, 0);
  // The drive is turned down before any file is opened.
  EXPECT_EQ(fs_.opens, 0);
}

// Icons named in the other case than the list spells them are found with
// one listing of their directory for the whole run, not one per record.
TEST(IconLookupCost, OneListingPerDirectory) {
  FakeFileSystem fs;
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "app" + std::to_string(i);
    fs.add_file("/c/icons/" + name + ".icn", std::string(200, 'i'));
    // The 130 lines exceed both MAX_LIST_ENTRIES (128) and MAX_DATA_RECORDS (120), so exactly 120
    // records are written and the counts below do not depend on the list's length.
    if (i < 130) list += "App,1,0,2,C:\\BIN\\" + name + ".EXE\n";
  }
  // Upper case makes every program name differ from its lower-case icon file, so no icon is found
  // by its exact name.
  for (char& c : list) c = static_cast<char>(std::toupper(c));
  fs.add_file("/c/_dat/dosapp.lst", list);

  const FakeEnvironment env = fake_environment_c();
  RunResult result = run_conversion({"C:\\ICONS"}, fake_host(&fs, &env));
  // Stops the test here on failure, as the data file read below may then not have been written.
  ASSERT_EQ(result.exit_code, 0);
  EXPECT_EQ(fs.listings["/c/icons"], 1);
  EXPECT_EQ(fs.listings["/c"], 1);
  EXPECT_EQ(fs.opens, 1 + 120);  // the list, then one open per record
  const std::string& data = fs.files.at("/c/_dat/dosmgr.dat");
  for (std::size_t i = 0; i < 120; ++i) {
    // Records follow the header without gaps: for record 1 the byte is at 492 + 308 + 107 = 907.
    EXPECT_EQ(data[DATA_HEADER_SIZE + i * DATA_RECORD_SIZE + 107], 1) << i;
  }
}

struct IconDirCase {
  const char* label;
  std::string argument;
  std::string icon_dir;  // empty: too long
};

class MakeIconDirTest : public testing::TestWithParam<IconDirCase> {};

TEST_P(MakeIconDirTest, EndsInOneBackslash) {
  const IconDirCase& c = GetParam();
  // A marker value, which shows that a path that is too long leaves the output string untouched.
  std::string icon_dir = "unchanged";
  bool fits = make_icon_dir(c.argument, &icon_dir);
  // An empty expectation can stand for failure because a directory that fits ends in a backslash
  // and so is never empty.
  if (c.icon_dir.empty()) {
    EXPECT_FALSE(fits);
    EXPECT_EQ(icon_dir, "unchanged");
  } else {
    EXPECT_TRUE(fits);
    EXPECT_EQ(icon_dir, c.icon_dir);
  }
}

// The longest path that still fits: 98 characters, the backslash and the NUL make ICON_DIR_SIZE,
// 100. One more letter makes 101, whether the backslash was given or has to be added.
const std::string k98(98, 'd');

// Only a backslash counts as the ending, so "C:/ICONS/" gets one after its slash, and an empty
// argument becomes "\".
INSTANTIATE_TEST_SUITE_P(
    Arguments, MakeIconDirTest,
    testing::Values(
        IconDirCase{"adds_backslash", "C:\\ICONS", "C:\\ICONS\\"},
        IconDirCase{"keeps_backslash", "C:\\ICONS\\", "C:\\ICONS\\"},
        IconDirCase{"slash_does_not_count", "C:/ICONS/", "C:/ICONS/\\"},
        IconDirCase{"empty_is_root", "", "\\"},
        IconDirCase{"longest_without_backslash", k98, k98 + "\\"},
        IconDirCase{"longest_with_backslash", k98 + "\\", k98 + "\\"},
        IconDirCase{"one_over_without_backslash", k98 + "d", ""},
        IconDirCase{"one_over_with_backslash", k98 + "d\\", ""}),
    case_label<IconDirCase>);

}  // namespace
}  // namespace kva2zeb
