/*
 * Checks case folding, path splitting and path text against fixed examples. The table of paths
 * runs twice: once through dos_path_names, which starts from an empty list, and once through
 * split_dos_path with lists that already hold names.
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
  // The first and last letter of each range, so a bound that is off by one shows.
  EXPECT_EQ(fold_dos_case("azAZ"), "AZAZ");
  // The bytes just beside the letters.
  EXPECT_EQ(fold_dos_case("@[`{"), "@[`{");
  // Code page 437's letters (u and e with accents) and UTF-8's bytes.
  EXPECT_EQ(fold_dos_case("\x81\x82\xc3\xa9"), "\x81\x82\xc3\xa9");
}

// One path and the names it must split into, in order and with their case kept.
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
  // The three lists reach different branches: the empty one appends every name, "X" is overwritten
  // before later names are appended, and the four names leave a tail that the resize must cut off.
  for (const DosNames& before :
       {DosNames{}, DosNames{"X"}, DosNames{"LONGER.NAM", "B", "C", "D"}}) {
    DosNames names = before;
    split_dos_path(c.path, &names);
    EXPECT_EQ(names, c.names) << before.size() << " names before";
  }
}

// The labels become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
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

// The root alone is one backslash, and no path ends in one after a name.
TEST(DosPathText, BackslashBeforeEachName) {
  EXPECT_EQ(dos_path_text({}), "\\");
  EXPECT_EQ(dos_path_text({"ICONS"}), "\\ICONS");
  EXPECT_EQ(dos_path_text({"_DAT", "DOSMGR.DAT"}), "\\_DAT\\DOSMGR.DAT");
}

}  // namespace
}  // namespace kva2zeb
