// A drive that is a directory of the host's: how a DOS name finds the
// host's spelling among the names that a directory lists, and what a look-up
// that could not look says.
#include "drives/host_directory_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "drives/dos_drive.h"
#include "platform/host_system.h"
#include "testing/fake_drive_roots.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The files that a row's drive C: at /c holds; each file holds its own
// path, so that what was opened shows.
enum class Listing {
  // Names in several cases and of both code page 437 and UTF-8.
  kNames,
  // Only the data file and the list in _DAT.
  kDataFiles,
};

void add_listing(Listing listing, FakeFileSystem* fs) {
  if (listing == Listing::kDataFiles) {
    fs->add_file("/c/_DAT/DOSMGR.DAT", "old");
    fs->add_file("/c/_DAT/dosapp.lst", "");
    return;
  }
  for (const char* path :
       {"/c/ICONS/Editor.icn", "/c/_dat/dosapp.lst", "/c/Mixed/abc",
        "/c/Mixed/Abc", "/c/Mixed/ABC", "/c/\xc9T\xc9",
        "/c/\xc3\x9c"
        "ber.icn",         // Über.icn in UTF-8
        "/c/caf\xc3\xa9",  // café
        "/c/\x80.icn"}) {  // a UTF-8 continuation byte alone
    fs->add_file(path, path);
  }
}

struct LookupCase {
  const char* label;
  Listing listing;
  const char* dos_path;  // below the drive's root
  // The host path that the look-up gives: what is there, or the spelling
  // that a new file gets.
  const char* host_path;
  Lookup expected = Lookup::kFound;
  // The host finds a name in any case and names files in Unicode, as
  // Windows does: the DOS bytes are code page 437 characters, and the
  // probe must have found the exact spelling, or the listing decides.
  bool windows_names = false;
  // A name that could not be checked, or a directory that could not be
  // listed when the exact spelling missed, is "could not look", never "not
  // there": otherwise a writer would create a second spelling beside a
  // file it could not see.
  std::set<std::string> unprobeable = {};
  std::set<std::string> unlistable = {};
  const char* err = "";  // kFailed's message
};

class HostDirectoryDriveTest : public testing::TestWithParam<LookupCase> {};

TEST_P(HostDirectoryDriveTest, FindsTheHostSpelling) {
  const LookupCase& c = GetParam();
  FakeFileSystem fs;
  add_listing(c.listing, &fs);
  fs.windows_names = c.windows_names;
  FileInfo root_info;
  std::string err;
  const Lookup root = fs.probe("/c", &root_info, &err);
  ASSERT_EQ(root, Lookup::kFound) << err;
  fs.unprobeable = c.unprobeable;
  fs.unlistable = c.unlistable;
  HostDirectoryDrive drive(&fs, &fs, "/c", root, root_info);

  std::string host;
  FileInfo info;
  EXPECT_EQ(drive.find(dos_path_names(c.dos_path), &info, &host, &err),
            c.expected)
      << err;
  if (c.expected == Lookup::kFailed) {
    EXPECT_EQ(err, c.err);
    return;
  }
  EXPECT_EQ(err, "");
  EXPECT_EQ(host, c.host_path);
  if (!c.unprobeable.empty() || !c.unlistable.empty()) return;

  // Opening the path for reading, as a fresh run does, opens the file that
  // the look-up found, or tells why there is none.
  HostDirectoryDrive fresh(&fs, &fs, "/c", root, root_info);
  Lookup found = Lookup::kFailed;
  std::unique_ptr<InputFile> file =
      fresh.open_for_reading(dos_path_names(c.dos_path), &found, &err);
  const bool is_file =
      c.expected == Lookup::kFound && fs.files.count(c.host_path) != 0;
  if (!is_file) {
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(found, c.expected == Lookup::kMissing ? Lookup::kMissing
                                                    : Lookup::kFailed);
    EXPECT_NE(err.find(c.host_path), std::string::npos) << err;
    return;
  }
  ASSERT_NE(file, nullptr) << err;
  EXPECT_EQ(found, Lookup::kFound);
  std::string contents;
  ASSERT_TRUE(read_up_to(file.get(), 100, &contents, &err)) << err;
  EXPECT_EQ(contents, c.host_path);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, HostDirectoryDriveTest,
    testing::Values(
        LookupCase{"exact", Listing::kNames, "ICONS\\Editor.icn",
                   "/c/ICONS/Editor.icn"},
        LookupCase{"other_case", Listing::kNames, "icons\\EDITOR.ICN",
                   "/c/ICONS/Editor.icn"},
        LookupCase{"missing_keeps_spelling", Listing::kNames,
                   "_DAT\\DOSMGR.DAT", "/c/_dat/DOSMGR.DAT", Lookup::kMissing},
        LookupCase{"below_missing_keeps_spelling", Listing::kNames,
                   "New\\Sub\\F", "/c/New/Sub/F", Lookup::kMissing},
        LookupCase{"below_a_file_is_missing", Listing::kNames,
                   "ICONS\\EDITOR.ICN\\X", "/c/ICONS/Editor.icn/X",
                   Lookup::kMissing},
        LookupCase{"exact_spelling_wins_tie", Listing::kNames, "Mixed\\abc",
                   "/c/Mixed/abc"},
        LookupCase{"tie_takes_first_in_byte_order", Listing::kNames,
                   "Mixed\\aBC", "/c/Mixed/ABC"},
        LookupCase{"high_bytes_compare_exactly", Listing::kNames, "\xe9t\xe9",
                   "/c/\xe9t\xe9", Lookup::kMissing},
        LookupCase{"ascii_folds_beside_high_bytes", Listing::kNames,
                   "\xc9t\xc9", "/c/\xc9T\xc9"},
        LookupCase{"cp437_umlaut_as_utf8", Listing::kNames,
                   "\x9a"
                   "ber.icn",
                   "/c/\xc3\x9c"
                   "ber.icn"},
        LookupCase{"cp437_umlaut_as_utf8_other_case", Listing::kNames,
                   "\x9a"
                   "BER.ICN",
                   "/c/\xc3\x9c"
                   "ber.icn"},
        LookupCase{"cp437_accent_as_utf8_other_case", Listing::kNames,
                   "CAF\x82", "/c/caf\xc3\xa9"},
        LookupCase{"non_ascii_letters_keep_their_case", Listing::kNames,
                   "\x81"
                   "ber.icn",
                   "/c/\x81"
                   "ber.icn",
                   Lookup::kMissing},
        LookupCase{"lone_continuation_byte_as_bytes", Listing::kNames,
                   "\x80.ICN", "/c/\x80.icn"},
        LookupCase{"lone_continuation_byte_not_as_utf8", Listing::kNames,
                   "\xc3\x87.icn", "/c/\xc3\x87.icn", Lookup::kMissing},

        LookupCase{"windows_exact", Listing::kNames, "ICONS\\Editor.icn",
                   "/c/ICONS/Editor.icn", Lookup::kFound, true},
        LookupCase{"windows_other_case_takes_the_host_spelling",
                   Listing::kNames, "icons\\EDITOR.ICN", "/c/ICONS/Editor.icn",
                   Lookup::kFound, true},
        // The fake's probe of abc, as Wine's may, finds ABC.
        LookupCase{"windows_exact_spelling_wins_though_probe_found_another",
                   Listing::kNames, "Mixed\\ABC", "/c/Mixed/ABC",
                   Lookup::kFound, true},
        LookupCase{"windows_exact_lower_case_wins", Listing::kNames,
                   "Mixed\\abc", "/c/Mixed/abc", Lookup::kFound, true},
        LookupCase{"windows_tie_takes_first_in_byte_order", Listing::kNames,
                   "Mixed\\aBc", "/c/Mixed/ABC", Lookup::kFound, true},
        LookupCase{"windows_cp437_umlaut", Listing::kNames,
                   "\x9a"
                   "BER.ICN",
                   "/c/\xc3\x9c"
                   "ber.icn",
                   Lookup::kFound, true},
        LookupCase{"windows_cp437_accent", Listing::kNames, "caf\x82",
                   "/c/caf\xc3\xa9", Lookup::kFound, true},
        LookupCase{"windows_non_ascii_letters_keep_their_case", Listing::kNames,
                   "\x81"
                   "ber.icn",
                   "/c/\xc3\xbc"
                   "ber.icn",
                   Lookup::kMissing, true},
        LookupCase{"windows_new_name_in_utf8", Listing::kNames,
                   "_dat\\\x82t\x82.dat", "/c/_dat/\xc3\xa9t\xc3\xa9.dat",
                   Lookup::kMissing, true},
        // A byte name that is no UTF-8 is no Unicode name either.
        LookupCase{"windows_byte_name_matches_nothing", Listing::kNames,
                   "\xc9T\xc9", "/c/\xe2\x95\x94T\xe2\x95\x94",
                   Lookup::kMissing, true},
        LookupCase{"windows_lone_continuation_byte_matches_nothing",
                   Listing::kNames, "\x80.ICN", "/c/\xc3\x87.ICN",
                   Lookup::kMissing, true},

        LookupCase{"other_case_in_unlistable_dir",
                   Listing::kDataFiles,
                   "_DAT\\dosmgr.dat",
                   "",
                   Lookup::kFailed,
                   false,
                   {},
                   {"/c/_DAT"},
                   "cannot list /c/_DAT: fake I/O error"},
        LookupCase{"exact_spelling_needs_no_listing",
                   Listing::kDataFiles,
                   "_DAT\\dosapp.lst",
                   "/c/_DAT/dosapp.lst",
                   Lookup::kFound,
                   false,
                   {},
                   {"/c/_DAT"}},
        LookupCase{"unlistable_root",
                   Listing::kDataFiles,
                   "_dat\\dosmgr.dat",
                   "",
                   Lookup::kFailed,
                   false,
                   {},
                   {"/c"},
                   "cannot list /c: fake I/O error"},
        LookupCase{"unprobeable_file",
                   Listing::kDataFiles,
                   "_DAT\\DOSMGR.DAT",
                   "",
                   Lookup::kFailed,
                   false,
                   {"/c/_DAT/DOSMGR.DAT"},
                   {},
                   "cannot look for /c/_DAT/DOSMGR.DAT: fake I/O error"},
        LookupCase{"missing_in_listed_dir", Listing::kDataFiles,
                   "_DAT\\NEW.DAT", "/c/_DAT/NEW.DAT", Lookup::kMissing},
        LookupCase{"nothing_listed_below_missing",
                   Listing::kDataFiles,
                   "NEW\\SUB\\F",
                   "/c/NEW/SUB/F",
                   Lookup::kMissing,
                   false,
                   {},
                   {"/c/NEW", "/c/NEW/SUB"}}),
    case_label<LookupCase>);

struct TwiceCase {
  const char* label;
  std::vector<std::string> files;  // host paths, each made with its directories
  const char* dos_path;
  std::string what;  // spelled_twice's, or empty for none
  std::set<std::string> unlistable = {};
};

class SpelledTwiceTest : public testing::TestWithParam<TwiceCase> {};

// Two names in one directory that differ only in case are one name to DOS,
// wherever they stand on the way.
TEST_P(SpelledTwiceTest, NamesBothSpellings) {
  const TwiceCase& c = GetParam();
  FakeFileSystem fs;
  for (const std::string& file : c.files) fs.add_file(file, "");
  fs.unlistable = c.unlistable;
  DosDrives drives(&fs, fake_drive_c());
  std::string what;
  EXPECT_EQ(drives.spelled_twice(c.dos_path, &what), !c.what.empty());
  EXPECT_EQ(what, c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SpelledTwiceTest,
    testing::Values(
        TwiceCase{
            "one_spelling", {"/c/_dat/dosapp.lst"}, "c:\\_dat\\dosapp.lst", ""},
        TwiceCase{"directory_twice",
                  {"/c/_dat/dosapp.lst", "/c/_Dat/other"},
                  "c:\\_DAT\\DOSAPP.LST",
                  "/c holds both _Dat and _dat, of which DOS sees only one"},
        TwiceCase{"last_name_twice",
                  {"/c/_DAT/DOSMGR.DAT", "/c/_DAT/dosmgr.dat"},
                  "c:\\_dat\\dosmgr.dat",
                  "/c/_DAT holds both DOSMGR.DAT and dosmgr.dat, of which DOS "
                  "sees only one"},
        TwiceCase{"three_spellings_name_the_first_two",
                  {"/c/Mixed/abc", "/c/Mixed/Abc", "/c/Mixed/ABC"},
                  "C:\\MIXED\\ABC",
                  "/c/Mixed holds both ABC and Abc, of which DOS sees only "
                  "one"},
        TwiceCase{"twice_below_a_missing_name_is_not_seen",
                  {"/c/A/x", "/c/A/X"},
                  "c:\\B\\X",
                  ""},
        TwiceCase{"unlistable_cannot_tell",
                  {"/c/_dat/dosapp.lst", "/c/_Dat/other"},
                  "c:\\_dat\\dosapp.lst",
                  "",
                  {"/c"}},
        TwiceCase{"drive_root_alone", {"/c/A"}, "c:\\", ""}),
    case_label<TwiceCase>);

TEST(HostDirectoryDriveListing, EachDirectoryIsListedOnce) {
  FakeFileSystem fs;
  for (const char* name : {"/c/I/ONE.ICN", "/c/I/TWO.ICN", "/c/I/THREE.ICN"}) {
    fs.add_file(name, "");
  }
  DosDrives drives(&fs, fake_drive_c());
  std::string host, err;
  FileInfo info;
  for (const char* path : {"i\\one.icn", "i\\two.icn", "i\\three.icn",
                           "i\\four.icn", "I\\ONE.ICN"}) {
    ASSERT_NE(drives.find(path, &info, &host, &err), Lookup::kFailed);
  }
  EXPECT_EQ(host, "/c/I/ONE.ICN");
  EXPECT_EQ(fs.listings, (std::map<std::string, int>{{"/c", 1}, {"/c/I", 1}}));
}

// Among hundreds of names, each found in another case, ties to the first in
// byte order; files that the run writes, more than the index had room for,
// are found in another case afterwards too.
TEST(HostDirectoryDriveListing, FindsEachOfManyNamesAndTheNewOnes) {
  FakeFileSystem fs;
  for (int i = 0; i < 300; ++i) {
    fs.add_file("/c/I/name" + std::to_string(i) + ".icn", "");
  }
  for (const char* tie : {"/c/I/tie", "/c/I/Tie", "/c/I/TIE"}) {
    fs.add_file(tie, "");
  }
  fs.add_file("/c/N/OLD", "");
  DosDrives drives(&fs, fake_drive_c());
  std::string host, err;
  FileInfo info;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "NAME" + std::to_string(i) + ".ICN";
    ASSERT_EQ(drives.find("I\\" + name, &info, &host, &err), Lookup::kFound);
    EXPECT_EQ(host, "/c/I/name" + std::to_string(i) + ".icn");
  }
  EXPECT_EQ(drives.find("I\\tIE", &info, &host, &err), Lookup::kFound);
  EXPECT_EQ(host, "/c/I/TIE");
  std::string what;
  EXPECT_TRUE(drives.spelled_twice("I\\TIE", &what));
  EXPECT_EQ(what, "/c/I holds both TIE and Tie, of which DOS sees only one");
  EXPECT_FALSE(drives.spelled_twice("I\\NAME299.ICN", &what));
  EXPECT_EQ(drives.find("I\\NAME300.ICN", &info, &host, &err),
            Lookup::kMissing);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "N\\NEW" + std::to_string(i);
    ASSERT_EQ(drives.find(name, &info, &host, &err), Lookup::kMissing);
    ASSERT_TRUE(drives.replace_dos_file(name, "new", &err)) << err;
  }
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(drives.find("n\\new" + std::to_string(i), &info, &host, &err),
              Lookup::kFound);
    EXPECT_EQ(host, "/c/N/NEW" + std::to_string(i));
  }
  EXPECT_EQ(fs.listings,
            (std::map<std::string, int>{{"/c", 1}, {"/c/I", 1}, {"/c/N", 1}}));
}

// What a run found in one directory is never taken for what it finds in
// another of the same DOS name: each keeps its own host spelling.
TEST(HostDirectoryDriveListing, SameDosNameUnderTwoParents) {
  FakeFileSystem fs;
  fs.add_file("/c/A/sub/ONE", "a");
  fs.add_file("/c/B/Sub/TWO", "b");
  fs.add_file("/c/B/Sub/ONE", "b one");
  DosDrives drives(&fs, fake_drive_c());
  std::string host, err;
  FileInfo info;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(drives.find("A\\SUB\\ONE", &info, &host, &err), Lookup::kFound);
    EXPECT_EQ(host, "/c/A/sub/ONE");
    EXPECT_EQ(drives.find("B\\SUB\\TWO", &info, &host, &err), Lookup::kFound);
    EXPECT_EQ(host, "/c/B/Sub/TWO");
    EXPECT_EQ(drives.find("A\\SUB\\TWO", &info, &host, &err), Lookup::kMissing);
    EXPECT_EQ(host, "/c/A/sub/TWO");
    Lookup found = Lookup::kFailed;
    std::unique_ptr<InputFile> file =
        drives.open_for_reading("B\\SUB\\ONE", &found, &err);
    ASSERT_NE(file, nullptr) << err;
    std::string contents;
    ASSERT_TRUE(read_up_to(file.get(), 10, &contents, &err));
    EXPECT_EQ(contents, "b one");
  }
}

// The same rule on this host's own files, whether it finds names in any
// case (Windows) or only as they are spelled.
struct HostNameCase {
  const char* label;
  const char* dos_name;
  const char* host_name;  // as UTF-8; nullptr when nothing matches
};

class HostNamesTest : public testing::TestWithParam<HostNameCase> {};

TEST_P(HostNamesTest, FindsTheNameOnTheHost) {
  const HostNameCase& c = GetParam();
  TempDir dir;
  for (const char* name : {"\xc3\x9c"
                           "ber.icn",
                           "caf\xc3\xa9", "Plain.TXT"}) {
    write_file(dir.path() / std::filesystem::u8path(name), "");
  }
  HostSystem host;
  DriveRoots roots;
  roots[DriveLetter('C')].path = dir.path().u8string();
  DosDrives drives(host.host(), roots);
  std::string path, err;
  FileInfo info;
  const Lookup found =
      drives.find(std::string("C:\\") + c.dos_name, &info, &path, &err);
  if (c.host_name == nullptr) {
    EXPECT_EQ(found, Lookup::kMissing) << path << err;
  } else {
    EXPECT_EQ(found, Lookup::kFound) << err;
    EXPECT_EQ(path, dir / c.host_name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostNamesTest,
    testing::Values(HostNameCase{"ascii_other_case", "plain.txt", "Plain.TXT"},
                    HostNameCase{"umlaut",
                                 "\x9a"
                                 "ber.icn",
                                 "\xc3\x9c"
                                 "ber.icn"},
                    HostNameCase{"umlaut_ascii_other_case",
                                 "\x9a"
                                 "BER.ICN",
                                 "\xc3\x9c"
                                 "ber.icn"},
                    HostNameCase{"umlaut_other_case",
                                 "\x81"
                                 "ber.icn",
                                 nullptr},
                    HostNameCase{"accent_ascii_other_case", "CAF\x82",
                                 "caf\xc3\xa9"},
                    HostNameCase{"accent_other_case", "caf\x90", nullptr}),
    case_label<HostNameCase>);

struct SpellingCase {
  const char* label;
  std::string dos_name;
  bool unicode_names;
  std::vector<std::string> tried;  // first to last
};

class HostSpellingTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(HostSpellingTest, TriesTheNamesHostsSpellItBy) {
  const SpellingCase& c = GetParam();
  const HostSpellings spellings = host_spellings(c.dos_name, c.unicode_names);
  ASSERT_LE(spellings.count, spellings.names.size());
  EXPECT_EQ(std::vector<std::string>(spellings.names.begin(),
                                     spellings.names.begin() + spellings.count),
            c.tried);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostSpellingTest,
    testing::Values(
        SpellingCase{"ascii_in_bytes", "ICON.ICO", false, {"ICON.ICO"}},
        SpellingCase{"ascii_in_unicode", "ICON.ICO", true, {"ICON.ICO"}},
        SpellingCase{"low_byte_stays_a_byte", "\x01.ICO", true, {"\x01.ICO"}},
        SpellingCase{"code_page_in_bytes_then_utf8",
                     "\x81"
                     "BER.ICO",
                     false,
                     {"\x81"
                      "BER.ICO",
                      "\xc3\xbc"
                      "BER.ICO"}},
        SpellingCase{"code_page_in_unicode_only_utf8",
                     "\x81"
                     "BER.ICO",
                     true,
                     {"\xc3\xbc"
                      "BER.ICO"}}),
    case_label<SpellingCase>);

}  // namespace
}  // namespace kva2zeb
