/*
 * Checks case folding, both ways of splitting a path and the joining of names, mostly by tables
 * whose rows each run as a test of their own. The rows of PathCase run twice: through
 * dos_path_names, which starts from an empty list, and through split_dos_path on lists that
 * already hold names.
 */
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

TEST(FoldDosCase, FoldsAsciiLettersOnly) {
  EXPECT_EQ(fold_dos_case(""), "");
  EXPECT_EQ(fold_dos_case("icons\\Editor.icn"), "ICONS\\EDITOR.ICN");
  // Both ends of the folded range must change, and capitals must stay as they are.
  EXPECT_EQ(fold_dos_case("azAZ"), "AZAZ");
  // The bytes just beside the letters.
  EXPECT_EQ(fold_dos_case("@[`{"), "@[`{");
  // Code page 437's letters (u and e with accents) and UTF-8's bytes.
  EXPECT_EQ(fold_dos_case("\x81\x82\xc3\xa9"), "\x81\x82\xc3\xa9");
}

// The names are expected in the case that the path has, as splitting folds nothing.
struct PathCase {
  const char* label;
  const char* path;
  DosNames names;
};

class DosPathNamesTest : public testing::TestWithParam<PathCase> {};

TEST_P(DosPathNamesTest, SplitsIntoNames) {
  const PathCase& c = GetParam();
  EXPECT_EQ(dos_path_names(c.path), c.names);
}

// Names split before, longer, shorter or more of them, leave nothing behind.
TEST_P(DosPathNamesTest, SplitsIntoNamesThatHeldOthers) {
  const PathCase& c = GetParam();
  // With no name before, each name is appended; with one, the first is overwritten and the rest
  // appended; with four, the surplus must be cut off. "A/B\C" over the four leaves three, and "D"
  // goes.
  for (const DosNames& before :
       {DosNames{}, DosNames{"X"}, DosNames{"LONGER.NAM", "B", "C", "D"}}) {
    DosNames names = before;
    split_dos_path(c.path, &names);
    EXPECT_EQ(names, c.names) << before.size() << " names before";
  }
}

// In "dotdot_inside" the count falls from 1 to 0, so "_DAT" takes the place that "ICONS" had.
INSTANTIATE_TEST_SUITE_P(
    Paths, DosPathNamesTest,
    testing::Values(
        PathCase{"empty", "", {}}, PathCase{"root", "\\", {}},
        PathCase{"relative", "ICONS\\Editor.icn", {"ICONS", "Editor.icn"}},
        PathCase{"rooted", "\\ICONS\\", {"ICONS"}},
        PathCase{"slashes", "/icons/editor.icn", {"icons", "editor.icn"}},
        PathCase{"both_separators", "A/B\\C", {"A", "B", "C"}},
        PathCase{"empty_and_dot_parts",
                 "\\\\ICONS\\.\\\\Editor.icn",
                 {"ICONS", "Editor.icn"}},
        PathCase{"dotdot_held_at_root", "\\..\\..\\ICONS", {"ICONS"}},
        PathCase{"one_dotdot_at_root", "\\..\\ICONS", {"ICONS"}},
        PathCase{"dotdot_inside",
                 "\\ICONS\\..\\_DAT\\DOSAPP.LST",
                 {"_DAT", "DOSAPP.LST"}},
        PathCase{"dotdot_last", "\\A\\B\\..", {"A"}}),
    case_label<PathCase>);

// Drive, directory and name, put together in that order, give the path again.
struct SplitCase {
  const char* label;
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
};

class SplitDosDriveAndNameTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitDosDriveAndNameTest, Splits) {
  const SplitCase& c = GetParam();
  // The views point into the row's string literal, which outlives them.
  const DosPathSplit split = split_dos_drive_and_name(c.path);
  EXPECT_EQ(split.drive, c.drive);
  EXPECT_EQ(split.directory, c.directory);
  EXPECT_EQ(split.name, c.name);
}

// Only a colon in second place ends a drive, so "AB:C" is all name, and "C::X" keeps its second
// colon in the name. "..." is an ordinary name, unlike "." and "..".
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitDosDriveAndNameTest,
    testing::Values(
        SplitCase{"whole", "C:\\TOOLS\\ED.EXE", "C:", "\\TOOLS\\", "ED.EXE"},
        SplitCase{"empty", "", "", "", ""},
        SplitCase{"drive_alone", "c:", "c:", "", ""},
        SplitCase{"drive_and_name", "C:ED.EXE", "C:", "", "ED.EXE"},
        SplitCase{"root", "C:\\", "C:", "\\", ""},
        SplitCase{"name_alone", "ED.EXE", "", "", "ED.EXE"},
        SplitCase{"slashes", "A/B/C", "", "A/B/", "C"},
        SplitCase{"colon_elsewhere", "AB:C", "", "", "AB:C"},
        SplitCase{"any_byte_before_the_colon", "1:\\X", "1:", "\\", "X"},
        SplitCase{"colon_after_the_drive", "C::X", "C:", "", ":X"},
        SplitCase{"dot_is_a_directory", "C:\\A\\.", "C:", "\\A\\.", ""},
        SplitCase{"dotdot_alone", "..", "", "..", ""},
        SplitCase{"dots_in_a_name", "\\...", "", "\\", "..."}),
    case_label<SplitCase>);

TEST(DosPathText, BackslashBeforeEachName) {
  // No names means the root, whose text is the one backslash that each text begins with.
  EXPECT_EQ(dos_path_text({}), "\\");
  EXPECT_EQ(dos_path_text({"ICONS"}), "\\ICONS");
  EXPECT_EQ(dos_path_text({"_DAT", "DOSMGR.DAT"}), "\\_DAT\\DOSMGR.DAT");
}

}  // namespace
}  // namespace kva2zeb
