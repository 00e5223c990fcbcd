#include "drives/dos_drive.h"

#include <gtest/gtest.h>

#include "platform/host_system.h"
#include "testing/fake_drive_roots.h"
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
    fs_.add_file("/c/ICONS/Editor.icn", "/c/ICONS/Editor.icn");
    fs_.add_directory("/d/ICONS");
    roots_[DriveLetter('C')].path = "/c";
    roots_[DriveLetter('D')].path = "/d/";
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
        DriveCase{"no_drive_is_c", "ICONS\\Editor.icn", "/c/ICONS/Editor.icn"},
        DriveCase{"rooted_without_drive", "\\ICONS\\", "/c/ICONS"},
        DriveCase{"drive_relative", "C:ICONS\\", "/c/ICONS"},
        DriveCase{"drive_root", "C:\\", "/c"},
        DriveCase{"other_drive_lower_case", "d:\\icons", "/d/ICONS"},
        DriveCase{"unmapped_drive", "E:\\X", nullptr},
        DriveCase{"not_a_letter", "1:\\X", nullptr}),
    case_label<DriveCase>);

// A drive whose root could not be looked at is "could not look", never
// "not there", and the message names the DOS path first.
TEST(DosDrivesFailure, UnprobeableDriveRootIsNoDrive) {
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", "old");
  fs.unprobeable = {"/c"};
  DosDrives drives(&fs, fake_drive_c());
  std::string host, err;
  FileInfo info;
  EXPECT_EQ(drives.find("C:\\X", &info, &host, &err), Lookup::kFailed) << host;
  EXPECT_EQ(err, "C:\\X: cannot look for /c: fake I/O error");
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
  EXPECT_TRUE(drive_roots_from_environment(fake_host(&fs, &env), {}, &roots,
                                           &warnings, &err))
      << err;
  EXPECT_TRUE(warnings.empty());
  return roots;
}

TEST(DriveRootsFromEnvironment, NamesDrivesAndDefaultsC) {
  set_env("KVA2ZEB_DRIVE_D", "/mnt/d");
  set_env("KVA2ZEB_DRIVE_C", "");
  unset_env("KVA2ZEB_DRIVE_E");
  DriveRoots roots = roots_of(HostEnvironment());
  EXPECT_EQ(roots[DriveLetter('C')].path, ".");
  EXPECT_EQ(roots[DriveLetter('D')].path, native("/mnt/d"));
  EXPECT_EQ(roots[DriveLetter('E')].path, "");

  set_env("KVA2ZEB_DRIVE_C", "/emu/c");
  EXPECT_EQ(roots_of(HostEnvironment())[DriveLetter('C')].path,
            native("/emu/c"));
  // Windows paths may separate with either; inside, and in every message,
  // they use backslashes.
  set_env("KVA2ZEB_DRIVE_C", "C:/DOSBox\\drive_c");
  EXPECT_EQ(roots_of(HostEnvironment())[DriveLetter('C')].path,
            kWindowsHost ? "C:\\DOSBox\\drive_c" : "C:/DOSBox\\drive_c");
  unset_env("KVA2ZEB_DRIVE_C");
  unset_env("KVA2ZEB_DRIVE_D");
}

}  // namespace
}  // namespace kva2zeb
