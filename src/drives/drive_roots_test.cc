/*
 * Checks how drives get their roots from options, variables and DOSBox configuration files, and
 * how a host path becomes a DOS path. Tests on the fixture fill a fake file system and
 * environment, call roots(), and then look at roots_, warnings_ and err_, often through the
 * message functions. Two tests pass the roots on to DosDrives, to see the error that using a drive
 * gives. The host path cases need no fixture: they run from a table, with roots set by hand for
 * either separator.
 */
#include "drives/drive_roots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drives/dos_drive.h"
#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

const std::string kConf = "/home/me/.dosbox/dosbox.conf";

// A host with C: and D: to mount, a configuration file that mounts them,
// and no drive variable.
class DosboxConfRootsTest : public testing::Test {
 protected:
  // "~" in the files comes out as /home/me in the expected paths. The current directory is a
  // different one, so a root taken from it cannot pass for a mounted one.
  DosboxConfRootsTest() {
    fs_.add_directory("/home/me/dos");
    fs_.add_file("/home/me/icons.img", "");
    env_.current = "/elsewhere";
  }

  void write_conf(const std::string& autoexec) {
    fs_.add_file(kConf, "[sdl]\nfullscreen=false\n[autoexec]\n" + autoexec);
  }

  // An empty option means that no file is given at all, which leaves the choice to
  // KVA2ZEB_DOSBOX_CONF or, without it, to the current directory.
  bool roots(const std::string& option) {
    return roots(option.empty() ? std::vector<std::string>()
                                : std::vector<std::string>{option});
  }

  bool roots(const std::vector<std::string>& dosbox_confs) {
    DriveOptions options;
    options.dosbox_confs = dosbox_confs;
    return roots(options);
  }

  // The other overloads end here. The warnings are cleared because the function under test only
  // adds to them; a second call in one test would otherwise still show the first one's. roots_
  // needs no clearing, as the function resets it.
  bool roots(const DriveOptions& options) {
    warnings_.clear();
    err_.clear();
    return drive_roots_from_environment(fake_host(&fs_, &env_), options,
                                        &roots_, &warnings_, &err_);
  }

  FakeFileSystem fs_;
  FakeEnvironment env_;
  DriveRoots roots_;
  std::vector<std::string> warnings_;
  std::string err_;
};

TEST_F(DosboxConfRootsTest, FileMountsTheDrivesAndNothingElse) {
  write_conf("mount c ~/dos\nimgmount d ~/icons.img -t hdd\n");
  ASSERT_TRUE(roots(kConf)) << err_;
  EXPECT_EQ(warnings_, std::vector<std::string>{});
  EXPECT_EQ(roots_[DriveLetter('C')].path, "/home/me/dos");
  EXPECT_EQ(roots_[DriveLetter('D')].path, "/home/me/icons.img");
  // The current directory stands for nothing once a file says what C: is.
  EXPECT_EQ(roots_.current_directory, "");
  EXPECT_EQ(drive_root_text(roots_, 'C'),
            "drive C: is /home/me/dos (" + kConf + ":4)");
  EXPECT_EQ(drive_root_text(roots_, 'E'),
            "drive E: stands for no host directory (" + kConf +
                " mounts none, and KVA2ZEB_DRIVE_E is not set)");

  // Now only D: is mounted. C: must come out empty: neither kept from the first run nor set to the
  // current directory.
  write_conf("imgmount d ~/icons.img\n");
  ASSERT_TRUE(roots(kConf)) << err_;
  EXPECT_EQ(roots_[DriveLetter('C')].path, "");
}

// A file that mounts nothing is said to, so that the drives it leaves
// without a root are not the first sign of it.
TEST_F(DosboxConfRootsTest, FileThatMountsNothingIsWarnedOf) {
  // A line that mounts nothing is no error, so the call succeeds. The warning is about the file as
  // a whole and carries no line number.
  write_conf("echo hello\n");
  ASSERT_TRUE(roots(kConf)) << err_;
  EXPECT_EQ(warnings_,
            std::vector<std::string>{
                "warning: the DOSBox configuration file " + kConf +
                " mounts no drive\nhint: drives are mounted by the mount and "
                "imgmount lines of its [autoexec] section, as mount c ~/dos"});
  // One file's mount is enough for both.
  fs_.add_file("/other.conf", "[autoexec]\nmount c ~/dos\n");
  // kConf still mounts nothing, but the mounts are counted over both files together, so the
  // warning is gone.
  ASSERT_TRUE(roots(std::vector<std::string>{kConf, "/other.conf"})) << err_;
  EXPECT_EQ(warnings_, std::vector<std::string>{});
}

TEST_F(DosboxConfRootsTest, VariableDecidesItsDriveAndOptionWinsOverVariable) {
  write_conf("mount c ~/dos\nmount d /nowhere\n");
  fs_.add_file("/other.conf", "[autoexec]\nmount c /home/me\n");
  env_.variables["KVA2ZEB_DRIVE_D"] = "/home/me/icons.img";
  env_.variables["KVA2ZEB_DOSBOX_CONF"] = "/other.conf";

  ASSERT_TRUE(roots(kConf)) << err_;
  EXPECT_EQ(roots_[DriveLetter('C')].path, "/home/me/dos");
  EXPECT_EQ(roots_[DriveLetter('D')].path, "/home/me/icons.img");
  EXPECT_EQ(drive_root_text(roots_, 'D'),
            "drive D: is /home/me/icons.img (KVA2ZEB_DRIVE_D)");
  // D: is the variable's; the file's line is still one that DOSBox refuses.
  EXPECT_EQ(warnings_, std::vector<std::string>{
                           kConf + ":5: warning: DOSBox refuses this line: "
                                   "directory /nowhere doesn't exist"});

  // Without the option the variable's file is read instead of kConf, not after it, so C: is now
  // what /other.conf mounts.
  ASSERT_TRUE(roots("")) << err_;
  EXPECT_EQ(roots_[DriveLetter('C')].path, "/home/me");
  EXPECT_EQ(roots_.dosbox_confs, std::vector<std::string>{"/other.conf"});
}

// --drive and --partition win over the variables and the files; a drive
// that --drive names takes nothing from its variables; -v names where each
// drive came from.
TEST_F(DosboxConfRootsTest, OptionsWinAndTheReportNamesEachSource) {
  write_conf("mount c ~/dos\nimgmount d ~/icons.img -t hdd\n");
  // A: gets its path from --drive below, which shuts out both of these variables: neither
  // /floppy.img nor partition 3 may show up in the report.
  env_.variables["KVA2ZEB_DRIVE_A"] = "/floppy.img";
  env_.variables["KVA2ZEB_DRIVE_A_PARTITION"] = "3";
  // The file mounts D: as well, but the variable's path wins and brings partition 2 with it.
  env_.variables["KVA2ZEB_DRIVE_D"] = "/d.img";
  env_.variables["KVA2ZEB_DRIVE_D_PARTITION"] = "2";
  env_.variables["KVA2ZEB_DRIVE_E"] = "/e.img";
  env_.variables["KVA2ZEB_DRIVE_E_PARTITION"] = "2";
  DriveOptions options;
  options.dosbox_confs = {kConf};
  options.paths[DriveLetter('A').index()] = "/a";
  options.paths[DriveLetter('C').index()] = "/home/me";
  // E: has only its partition from the command line: the variable's path stays, and 5 replaces the
  // variable's 2.
  options.partitions[DriveLetter('E').index()] = "5";
  options.dosbox_version = "x";
  ASSERT_TRUE(roots(options)) << err_;
  EXPECT_EQ(drive_roots_report(roots_),
            (std::vector<std::string>{
                "the DOSBox files' lines follow DOSBox-X (--dosbox-version)",
                "drive A: is /a (--drive)", "drive C: is /home/me (--drive)",
                "drive D: is /d.img (KVA2ZEB_DRIVE_D), partition 2 "
                "(KVA2ZEB_DRIVE_D_PARTITION)",
                "drive E: is /e.img (KVA2ZEB_DRIVE_E), partition 5 "
                "(--partition)"}));
  // Where the command line decides a drive, it is what names its partition.
  EXPECT_EQ(partition_setting(roots_, 'A'), "--partition A");
  EXPECT_EQ(partition_setting(roots_, 'D'), "KVA2ZEB_DRIVE_D_PARTITION");
  // The path of E: is the variable's, yet --partition is named, since the option already chose its
  // partition and a change to the variable would do nothing.
  EXPECT_EQ(partition_setting(roots_, 'E'), "--partition E");

  env_.variables.clear();
  options.dosbox_confs.clear();
  // The 5 for E: is still in options but has no path to apply to, so E: gets no line. The rules
  // get none either, although dosbox_version is still "x", because no file is read.
  ASSERT_TRUE(roots(options)) << err_;
  EXPECT_EQ(drive_roots_report(roots_),
            (std::vector<std::string>{"drive A: is /a (--drive)",
                                      "drive C: is /home/me (--drive)"}));
  // This overload starts from new options without a version, and the file names no DOSBox, so the
  // report gives the default and the option that changes it.
  ASSERT_TRUE(roots(std::vector<std::string>{kConf})) << err_;
  EXPECT_EQ(drive_roots_report(roots_),
            (std::vector<std::string>{
                "the DOSBox files' lines follow DOSBox 0.74, as no file names "
                "its DOSBox (--dosbox-version names one)",
                "drive C: is /home/me/dos (" + kConf + ":4)",
                "drive D: is /home/me/icons.img (" + kConf + ":5)"}));
  // With no source left only C: is reported, under the host's name for the current directory and
  // not as the "." that its path holds.
  ASSERT_TRUE(roots(DriveOptions())) << err_;
  EXPECT_EQ(
      drive_roots_report(roots_),
      std::vector<std::string>{"drive C: is the current directory, "
                               "/elsewhere (KVA2ZEB_DRIVE_C is not set)"});
}

// The first file that names the DOSBox that wrote it decides whose rules
// the lines follow, and -v says which line named it.
TEST_F(DosboxConfRootsTest, ReportNamesTheLineThatNamesTheDosbox) {
  fs_.add_directory("/home/me/dos");
  fs_.add_file("/a.conf", "[autoexec]\nmount c ~/dos\n");
  fs_.add_file("/b.conf",
               "# This is the configuration file for DOSBox Staging "
               "(0.81.0).\n");
  ASSERT_TRUE(roots(std::vector<std::string>{"/a.conf", "/b.conf"})) << err_;
  EXPECT_EQ(drive_roots_report(roots_).front(),
            "the DOSBox files' lines follow DOSBox Staging (/b.conf:1)");
}

// Files given more than once run in their order, the variable's as PATH
// lists them; a drive not mounted names them all.
TEST_F(DosboxConfRootsTest, SeveralFilesRunInOrder) {
  fs_.add_directory("/home/me/games");
  fs_.add_file("/a.conf", "[autoexec]\nmount c ~/dos\n");
  fs_.add_file("/b.conf", "[autoexec]\nmount c ~/games\nmount d ~/games\n");
  ASSERT_TRUE(roots(std::vector<std::string>{"/a.conf", "/b.conf"})) << err_;
  EXPECT_EQ(drive_root_text(roots_, 'C'),
            "drive C: is /home/me/dos (/a.conf:2)");
  EXPECT_EQ(drive_root_text(roots_, 'D'),
            "drive D: is /home/me/games (/b.conf:3)");
  EXPECT_EQ(warnings_, std::vector<std::string>{
                           "/b.conf:2: warning: DOSBox refuses this line: "
                           "drive C: is mounted already, by line 2 of "
                           "/a.conf"});

  env_.variables["KVA2ZEB_DOSBOX_CONF"] = ":/b.conf::/a.conf";
  ASSERT_TRUE(roots("")) << err_;
  EXPECT_EQ(roots_.dosbox_confs,
            (std::vector<std::string>{"/b.conf", "/a.conf"}));
  EXPECT_EQ(drive_root_text(roots_, 'C'),
            "drive C: is /home/me/games (/b.conf:2)");
  EXPECT_EQ(drive_root_text(roots_, 'E'),
            "drive E: stands for no host directory (/b.conf or /a.conf "
            "mounts none, and KVA2ZEB_DRIVE_E is not set)");
}

TEST_F(DosboxConfRootsTest, FileThatCannotBeReadEndsTheRun) {
  EXPECT_FALSE(roots("/home/me/missing.conf"));
  EXPECT_NE(err_.find("/home/me/missing.conf"), std::string::npos) << err_;
  // This path exists but is a directory. It must fail as the missing file does, with the path in
  // the error.
  EXPECT_FALSE(roots("/home/me/dos"));
  EXPECT_NE(err_.find("/home/me/dos"), std::string::npos) << err_;
}

// What the file mounts but DOS cannot use is warned of with its line, and
// fails only where a path on that drive is used.
TEST_F(DosboxConfRootsTest, UnusableMountsWarnAndFailWhenUsed) {
  fs_.add_directory("/media/cd/_DAT");
  fs_.add_file("/media/cd/_DAT/A.TXT", "a");
  // An ISO 9660 image has its first volume descriptor in sector 16, at 16 * 2048 = 32768; "CD001"
  // follows the one byte of its type, at 32769.
  fs_.add_file("/home/me/game.iso", std::string(32769, '\0') + "CD001");
  // Three outcomes: C: is refused and gets no root, D: is mounted but cannot be used, and E: can
  // be read but not written. Only the first two are warned of.
  write_conf(
      "mount c /gone\n"
      "imgmount d ~/game.iso -t iso\n"
      "mount e /media/cd -t cdrom\n");
  ASSERT_TRUE(roots(kConf)) << err_;
  EXPECT_EQ(warnings_,
            (std::vector<std::string>{
                kConf + ":4: warning: DOSBox refuses this line: directory "
                        "/gone doesn't exist",
                kConf + ":5: warning: drive D: /home/me/game.iso is an ISO "
                        "image (-t iso), which holds no FAT volume; the drive "
                        "cannot be used"}));

  // Reading the roots succeeded in spite of D:. The error comes from DosDrives, once a path on
  // that drive is opened, and it repeats the file and line of the mount.
  DosDrives drives(&fs_, roots_);
  std::string err;
  Lookup found;
  EXPECT_EQ(drives.open_for_reading("D:\\A.TXT", &found, &err), nullptr);
  EXPECT_EQ(err, "D:\\A.TXT: drive D: is /home/me/game.iso (" + kConf +
                     ":5); it is an ISO image (-t iso), which holds no FAT "
                     "volume to read");
  // A CD-ROM is read as DOS reads it, and never written.
  EXPECT_NE(drives.open_for_reading("E:\\_DAT\\A.TXT", &found, &err), nullptr)
      << err;
  // The refusal alone would not show that nothing was written, so the file's content is checked
  // below as well.
  EXPECT_FALSE(drives.replace_dos_file("E:\\_DAT\\A.TXT", "b", &err));
  EXPECT_EQ(err,
            "E:\\_DAT\\A.TXT: drive E: is mounted read-only (" + kConf + ":6)");
  EXPECT_EQ(fs_.files.at("/media/cd/_DAT/A.TXT"), "a");
}

TEST_F(DosboxConfRootsTest, WarningsNameTheFileAndLine) {
  fs_.add_directory("/elsewhere/dos");
  write_conf("mount c dos\nmount c ~/dos\n");
  ASSERT_TRUE(roots(kConf)) << err_;
  ASSERT_EQ(warnings_.size(), 2u);
  // rfind from position 0 can only match at the start, so this checks the file and line and leaves
  // the wording after them open.
  EXPECT_EQ(warnings_[0].rfind(kConf + ":4: warning: ", 0), 0u) << warnings_[0];
  EXPECT_NE(warnings_[0].find("/elsewhere/dos"), std::string::npos)
      << warnings_[0];
  EXPECT_EQ(warnings_[1].rfind(kConf + ":5: warning: ", 0), 0u) << warnings_[1];
  EXPECT_EQ(roots_[DriveLetter('C')].path, "/elsewhere/dos");
}

// Without a file given, a drive that stands for nothing points to DOSBox's
// own file where it is at its usual place, and the file is never opened.
TEST_F(DosboxConfRootsTest, UnmappedDriveNamesDosboxsOwnFile) {
  struct HintCase {
    const char* label;
    std::vector<std::string> files;  // DOSBox's own
    std::string hint;
  };
  // The first case has a file in DOSBox's directory, but not under a name that is looked for. The
  // last has two versions, of which the hint must name the later.
  const std::string kDosboxX = "/home/me/.config/dosbox-x/dosbox-x-";
  for (const HintCase& c : std::vector<HintCase>{
           {"none", {"/home/me/.dosbox/other.conf"}, ""},
           {"dosbox_074",
            {"/home/me/.dosbox/dosbox-0.74-3.conf"},
            "\nhint: DOSBox's configuration file "
            "/home/me/.dosbox/dosbox-0.74-3.conf is there: if it mounts drive "
            "D:, add --dosbox-conf /home/me/.dosbox/dosbox-0.74-3.conf"},
           {"dosbox_x_newest",
            {kDosboxX + "2023.01.1.conf", kDosboxX + "2024.10.1.conf"},
            "\nhint: DOSBox's configuration file " + kDosboxX +
                "2024.10.1.conf is there: if it mounts drive D:, add "
                "--dosbox-conf " +
                kDosboxX + "2024.10.1.conf"}}) {
    SCOPED_TRACE(c.label);
    // Each case has its own file system, so that the files of one are not found in the next. env_
    // is shared, as the home directory it gives is the same for all cases.
    FakeFileSystem fs;
    for (const std::string& file : c.files) {
      fs.add_file(file, "[autoexec]\nmount d /d\n");
    }
    DriveRoots roots;
    std::vector<std::string> warnings;
    std::string err;
    // The {} gives default options: no file and no path, so D: is left without a root and the
    // usual places are set.
    ASSERT_TRUE(drive_roots_from_environment(fake_host(&fs, &env_), {}, &roots,
                                             &warnings, &err));
    DosDrives drives(&fs, roots);
    Lookup found;
    // The hint comes only with this error; the call that filled the roots added no text about
    // DOSBox's own file.
    EXPECT_EQ(drives.open_for_reading("D:\\X.TXT", &found, &err), nullptr);
    EXPECT_EQ(err,
              "D:\\X.TXT: drive D: stands for no host directory "
              "(KVA2ZEB_DRIVE_D is not set)" +
                  c.hint);
    // Listing the directory and probing the file must be enough to give the hint; its mount line
    // is never read.
    EXPECT_EQ(fs.opens, 0);
  }
}

struct HostPathCase {
  const char* label;
  const char* host_path;
  char separator;
  const char* dos_path;  // empty: on no drive
};

class DosPathOfHostPathTest : public testing::TestWithParam<HostPathCase> {};

TEST_P(DosPathOfHostPathTest, NamesThePathOnTheDriveThatHoldsIt) {
  const HostPathCase& c = GetParam();
  // The separator stands for the kind of host, and picks the roots and the current directory to
  // match.
  const bool windows = c.separator == '\\';
  DriveRoots roots;
  roots[DriveLetter('C')].path =
      windows ? "C:\\Users\\me\\dos" : "/home/me/dos";
  // D: lies inside the directory of C:, so a path below it matches both roots and the longer one
  // has to win. On POSIX it is relative, and matches only once it is joined to /home/me.
  roots[DriveLetter('D')].path =
      windows ? "C:\\Users\\me\\dos\\games" : "dos/games";
  roots[DriveLetter('E')].path = windows ? "E:\\disk.img" : "/home/me/disk.img";
  const std::string current = windows ? "C:\\Users\\me" : "/home/me";
  EXPECT_EQ(dos_path_of_host_path(roots, c.host_path, current, c.separator),
            c.dos_path);
}

// In beside_a_root the text /home/me/dos does begin /home/me/dosbox, but the name goes on, so no
// drive holds it. A difference in case alone means no drive on POSIX, while on Windows
// c:/users/ME/Dos still matches C:\Users\me\dos.
INSTANTIATE_TEST_SUITE_P(
    Paths, DosPathOfHostPathTest,
    testing::Values(
        HostPathCase{"below_a_root", "/home/me/dos/icons", '/', "C:\\ICONS"},
        HostPathCase{"the_root_itself", "/home/me/dos/", '/', "C:\\"},
        // The closest root wins, a relative one taken from the current
        // directory.
        HostPathCase{"below_a_nested_root", "/home/me/dos/games/x/y", '/',
                     "D:\\X\\Y"},
        HostPathCase{"beside_a_root", "/home/me/dosbox/icons", '/', ""},
        HostPathCase{"case_counts_on_posix", "/home/me/DOS/icons", '/', ""},
        HostPathCase{"on_no_drive", "/tmp/icons", '/', ""},
        HostPathCase{"windows_in_any_case_and_separator",
                     "c:/users/ME/Dos\\Icons", '\\', "C:\\ICONS"},
        HostPathCase{"windows_nested", "C:\\Users\\me\\dos\\games\\x", '\\',
                     "D:\\X"}),
    case_label<HostPathCase>);

}  // namespace
}  // namespace kva2zeb
