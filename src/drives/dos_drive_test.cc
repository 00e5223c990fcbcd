#include "drives/dos_drive.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

struct DriveCase {
  const char* label;
  const char* dos_path;
  const char* host_path;  // nullptr: the drive stands for nothing
  Lookup expected = Lookup::kFound;
};

class DosDrivesTest : public testing::TestWithParam<DriveCase> {
 protected:
  // Opening the path for reading, as a fresh run does, opens the file that
  // the look-up found, or tells why there is none.
  void expect_opens(const DriveCase& c) {
    DosDrives drives(&fs_, roots_);
    std::string err;
    Lookup found = Lookup::kFailed;
    std::unique_ptr<InputFile> file =
        drives.open_for_reading(c.dos_path, &found, &err);
    const bool is_file =
        c.expected == Lookup::kFound && fs_.files.count(c.host_path) != 0;
    if (!is_file) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(found, c.expected == Lookup::kMissing ? Lookup::kMissing
                                                      : Lookup::kFailed);
      EXPECT_EQ(err.find(c.dos_path), 0u) << err;
      return;
    }
    ASSERT_NE(file, nullptr) << err;
    EXPECT_EQ(found, Lookup::kFound);
    std::string contents;
    ASSERT_TRUE(read_up_to(file.get(), 100, &contents, &err)) << err;
    EXPECT_EQ(contents, c.host_path);
  }

  // Each file holds its own path, so that what was opened shows.
  DosDrivesTest() {
    for (const char* path :
         {"/c/ICONS/Editor.icn", "/c/_dat/dosapp.lst", "/c/Mixed/abc",
          "/c/Mixed/Abc", "/c/Mixed/ABC", "/c/\xc9T\xc9",
          "/c/\xc3\x9c"
          "ber.icn",         // Über.icn in UTF-8
          "/c/caf\xc3\xa9",  // café
          "/c/\x80.icn"}) {  // a UTF-8 continuation byte alone
      fs_.add_file(path, path);
    }
    fs_.add_directory("/d/ICONS");
    roots_['C' - 'A'].path = "/c";
    roots_['D' - 'A'].path = "/d/";
  }

  FakeFileSystem fs_;
  DriveRoots roots_;
};

TEST_P(DosDrivesTest, MapsOntoHost) {
  const DriveCase& c = GetParam();
  DosDrives drives(&fs_, roots_);
  std::string host, err;
  FileInfo info;
  Lookup found = drives.find(c.dos_path, &info, &host, &err);
  if (c.host_path == nullptr) {
    EXPECT_EQ(found, Lookup::kFailed) << host;
    EXPECT_FALSE(err.empty());
  } else {
    EXPECT_EQ(found, c.expected) << err;
    EXPECT_EQ(host, c.host_path);
    expect_opens(c);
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
        DriveCase{"drive_root", "C:\\", "/c"},
        DriveCase{"missing_keeps_spelling", "C:\\_DAT\\DOSMGR.DAT",
                  "/c/_dat/DOSMGR.DAT", Lookup::kMissing},
        DriveCase{"below_missing_keeps_spelling", "C:\\New\\Sub\\F",
                  "/c/New/Sub/F", Lookup::kMissing},
        DriveCase{"below_a_file_is_missing", "C:\\ICONS\\EDITOR.ICN\\X",
                  "/c/ICONS/Editor.icn/X", Lookup::kMissing},
        DriveCase{"exact_spelling_wins_tie", "C:\\Mixed\\abc", "/c/Mixed/abc"},
        DriveCase{"tie_takes_first_in_byte_order", "C:\\Mixed\\aBC",
                  "/c/Mixed/ABC"},
        DriveCase{"high_bytes_compare_exactly", "C:\\\xe9t\xe9", "/c/\xe9t\xe9",
                  Lookup::kMissing},
        DriveCase{"ascii_folds_beside_high_bytes", "C:\\\xc9t\xc9",
                  "/c/\xc9T\xc9"},
        DriveCase{"cp437_umlaut_as_utf8",
                  "C:\\\x9a"
                  "ber.icn",
                  "/c/\xc3\x9c"
                  "ber.icn"},
        DriveCase{"cp437_umlaut_as_utf8_other_case",
                  "C:\\\x9a"
                  "BER.ICN",
                  "/c/\xc3\x9c"
                  "ber.icn"},
        DriveCase{"cp437_accent_as_utf8_other_case", "C:\\CAF\x82",
                  "/c/caf\xc3\xa9"},
        DriveCase{"non_ascii_letters_keep_their_case",
                  "C:\\\x81"
                  "ber.icn",
                  "/c/\x81"
                  "ber.icn",
                  Lookup::kMissing},
        DriveCase{"lone_continuation_byte_as_bytes", "C:\\\x80.ICN",
                  "/c/\x80.icn"},
        DriveCase{"lone_continuation_byte_not_as_utf8", "C:\\\xc3\x87.icn",
                  "/c/\xc3\x87.icn", Lookup::kMissing},
        DriveCase{"other_drive_lower_case", "d:\\icons", "/d/ICONS"},
        DriveCase{"unmapped_drive", "E:\\X", nullptr},
        DriveCase{"not_a_letter", "1:\\X", nullptr}),
    case_label<DriveCase>);

// A host that finds a name in any case and names files in Unicode, as
// Windows does: the DOS bytes are code page 437 characters, and the probe
// must have found the exact spelling, or the listing decides.
class WindowsNamesTest : public DosDrivesTest {
 protected:
  WindowsNamesTest() { fs_.windows_names = true; }
};

TEST_P(WindowsNamesTest, MapsOntoHost) {
  const DriveCase& c = GetParam();
  DosDrives drives(&fs_, roots_);
  std::string host, err;
  FileInfo info;
  EXPECT_EQ(drives.find(c.dos_path, &info, &host, &err), c.expected) << err;
  EXPECT_EQ(host, c.host_path);
  expect_opens(c);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsNamesTest,
    testing::Values(
        DriveCase{"exact", "C:\\ICONS\\Editor.icn", "/c/ICONS/Editor.icn"},
        DriveCase{"other_case_takes_the_host_spelling", "c:\\icons\\EDITOR.ICN",
                  "/c/ICONS/Editor.icn"},
        // The fake's probe of abc, as Wine's may, finds ABC.
        DriveCase{"exact_spelling_wins_though_probe_found_another",
                  "C:\\Mixed\\ABC", "/c/Mixed/ABC"},
        DriveCase{"exact_lower_case_wins", "C:\\Mixed\\abc", "/c/Mixed/abc"},
        DriveCase{"tie_takes_first_in_byte_order", "C:\\Mixed\\aBc",
                  "/c/Mixed/ABC"},
        DriveCase{"cp437_umlaut",
                  "C:\\\x9a"
                  "BER.ICN",
                  "/c/\xc3\x9c"
                  "ber.icn"},
        DriveCase{"cp437_accent", "C:\\caf\x82", "/c/caf\xc3\xa9"},
        DriveCase{"non_ascii_letters_keep_their_case",
                  "C:\\\x81"
                  "ber.icn",
                  "/c/\xc3\xbc"
                  "ber.icn",
                  Lookup::kMissing},
        DriveCase{"new_name_in_utf8", "C:\\_dat\\\x82t\x82.dat",
                  "/c/_dat/\xc3\xa9t\xc3\xa9.dat", Lookup::kMissing},
        // A byte name that is no UTF-8 is no Unicode name either.
        DriveCase{"byte_name_matches_nothing", "C:\\\xc9T\xc9",
                  "/c/\xe2\x95\x94T\xe2\x95\x94", Lookup::kMissing},
        DriveCase{"lone_continuation_byte_matches_nothing", "C:\\\x80.ICN",
                  "/c/\xc3\x87.ICN", Lookup::kMissing}),
    case_label<DriveCase>);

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
  roots['C' - 'A'].path = dir.path().u8string();
  DosDrives drives(host.seams(), roots);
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

// A name that could not be checked, or a directory that could not be listed
// when the exact spelling missed, is "could not look", never "not there":
// otherwise a writer would create a second spelling beside a file it could
// not see.
struct FailureCase {
  const char* label;
  const char* dos_path;
  std::set<std::string> unprobeable;
  std::set<std::string> unlistable;
  Lookup expected;
  const char* err;  // empty unless kFailed
};

class DosDrivesFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(DosDrivesFailureTest, TellsMissingFromUnseen) {
  const FailureCase& c = GetParam();
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", "old");
  fs.add_file("/c/_DAT/dosapp.lst", "");
  fs.unprobeable = c.unprobeable;
  fs.unlistable = c.unlistable;
  DosDrives drives(&fs, fake_drive_c());
  std::string host, err;
  FileInfo info;
  EXPECT_EQ(drives.find(c.dos_path, &info, &host, &err), c.expected) << host;
  // Every message names the DOS path first.
  EXPECT_EQ(err, *c.err == '\0' ? "" : std::string(c.dos_path) + ": " + c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DosDrivesFailureTest,
    testing::Values(FailureCase{"other_case_in_unlistable_dir",
                                "C:\\_DAT\\dosmgr.dat",
                                {},
                                {"/c/_DAT"},
                                Lookup::kFailed,
                                "cannot list /c/_DAT: fake I/O error"},
                    FailureCase{"exact_spelling_needs_no_listing",
                                "C:\\_DAT\\dosapp.lst",
                                {},
                                {"/c/_DAT"},
                                Lookup::kFound,
                                ""},
                    FailureCase{"unlistable_root",
                                "C:\\_dat\\dosmgr.dat",
                                {},
                                {"/c"},
                                Lookup::kFailed,
                                "cannot list /c: fake I/O error"},
                    FailureCase{
                        "unprobeable_file",
                        "C:\\_DAT\\DOSMGR.DAT",
                        {"/c/_DAT/DOSMGR.DAT"},
                        {},
                        Lookup::kFailed,
                        "cannot look for /c/_DAT/DOSMGR.DAT: fake I/O error"},
                    FailureCase{"unprobeable_drive_root",
                                "C:\\X",
                                {"/c"},
                                {},
                                Lookup::kFailed,
                                "cannot look for /c: fake I/O error"},
                    FailureCase{"missing_in_listed_dir",
                                "C:\\_DAT\\NEW.DAT",
                                {},
                                {},
                                Lookup::kMissing,
                                ""},
                    FailureCase{"nothing_listed_below_missing",
                                "C:\\NEW\\SUB\\F",
                                {},
                                {"/c/NEW", "/c/NEW/SUB"},
                                Lookup::kMissing,
                                ""}),
    case_label<FailureCase>);

TEST(DosDrivesListing, EachDirectoryIsListedOnce) {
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

// What a run found in one directory is never taken for what it finds in
// another of the same DOS name: each keeps its own host spelling.
TEST(DosDrivesListing, SameDosNameUnderTwoParents) {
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

// A file read, replaced and read again through the same drives is the new
// file; one that the replace created is found in any case after it.
TEST(DosDrivesReplace, ReadsTheNewFileAfterAReplace) {
  FakeFileSystem fs;
  fs.add_file("/c/_dat/DOSMGR.DAT", "old");
  fs.add_directory("/c/new");
  DosDrives drives(&fs, fake_drive_c());
  auto read = [&drives](const std::string& dos_path) {
    std::string err, contents;
    Lookup found = Lookup::kFailed;
    std::unique_ptr<InputFile> file =
        drives.open_for_reading(dos_path, &found, &err);
    if (file == nullptr) return "(" + err + ")";
    EXPECT_TRUE(read_up_to(file.get(), 10, &contents, &err)) << err;
    return contents;
  };
  std::string err;
  EXPECT_EQ(read("C:\\_DAT\\DOSMGR.DAT"), "old");
  ASSERT_TRUE(drives.replace_dos_file("C:\\_DAT\\DOSMGR.DAT", "new", &err))
      << err;
  EXPECT_EQ(read("C:\\_DAT\\DOSMGR.DAT"), "new");
  EXPECT_EQ(read("c:\\_dat\\dosmgr.dat"), "new");

  // The look-up that missed listed the directory before the file was there.
  EXPECT_EQ(read("C:\\NEW\\DATA"),
            "(C:\\NEW\\DATA: /c/new/DATA does not exist)");
  ASSERT_TRUE(drives.replace_dos_file("C:\\NEW\\DATA", "created", &err)) << err;
  EXPECT_EQ(read("C:\\NEW\\DATA"), "created");
  EXPECT_EQ(read("c:\\new\\data"), "created");
  EXPECT_EQ(fs.listings["/c/new"], 1);
}

// The roots that env gives without a configuration file.
DriveRoots roots_of(const Environment& env) {
  FakeFileSystem fs;
  DriveRoots roots;
  std::vector<std::string> warnings;
  std::string err;
  EXPECT_TRUE(
      drive_roots_from_environment(env, &fs, {}, &roots, &warnings, &err))
      << err;
  EXPECT_TRUE(warnings.empty());
  return roots;
}

TEST(DriveRootsFromEnvironment, NamesDrivesAndDefaultsC) {
  set_env("KVA2ZEB_DRIVE_D", "/mnt/d");
  set_env("KVA2ZEB_DRIVE_C", "");
  unset_env("KVA2ZEB_DRIVE_E");
  DriveRoots roots = roots_of(HostEnvironment());
  EXPECT_EQ(roots['C' - 'A'].path, ".");
  EXPECT_EQ(roots['D' - 'A'].path, native("/mnt/d"));
  EXPECT_EQ(roots['E' - 'A'].path, "");

  set_env("KVA2ZEB_DRIVE_C", "/emu/c");
  EXPECT_EQ(roots_of(HostEnvironment())['C' - 'A'].path, native("/emu/c"));
  // Windows paths may separate with either; inside, and in every message,
  // they use backslashes.
  set_env("KVA2ZEB_DRIVE_C", "C:/DOSBox\\drive_c");
  EXPECT_EQ(roots_of(HostEnvironment())['C' - 'A'].path,
            kWindowsHost ? "C:\\DOSBox\\drive_c" : "C:/DOSBox\\drive_c");
  unset_env("KVA2ZEB_DRIVE_C");
  unset_env("KVA2ZEB_DRIVE_D");
}

}  // namespace
}  // namespace kva2zeb
