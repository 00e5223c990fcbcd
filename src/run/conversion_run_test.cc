/*
 * Runs whole conversions on a fake file system and a fake environment, and checks the exit code,
 * the console text, the diagnostics and the data file that come out. The fixture RunConversionTest
 * owns the file tree: a test fills it, through set_list and fs_, before it starts the run, and
 * afterwards looks into the same tree for what was written or left alone. Refusals are checked by
 * what is absent as well, such as a count of opened files that stays 0 or a data file that is not
 * there. Tables of cases drive the progress line, the refusals and the list warnings, so a new
 * case is a new row with its exact text.
 */
#include "run/conversion_run.h"

#include <gtest/gtest.h>

#include "formats/data_file.h"
#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

using namespace std::string_literals;

// One row of the progress line table: the entry's index, name and path, and the text that they
// must add to the console. The text begins with the line end that parts it from the record before,
// and has none at its own end.
struct ProgressCase {
  const char* label;
  std::size_t index;
  std::string name;
  std::string path;
  std::string expected;
};

class ProgressLineTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressLineTest, Formats) {
  const ProgressCase& c = GetParam();
  ListEntry entry;
  entry.name = c.name;
  entry.path = c.path;
  // The console starts with text in it, so a function that assigned to the string instead of
  // appending to it would fail here.
  std::string console = "before";
  append_progress_line(c.index, entry, &console);
  EXPECT_EQ(console, "before" + c.expected);
}

// The name is aligned to the right in 16 columns and the path is followed by seven blanks.
// "Editor" has 6 letters, so ten blanks fill its columns; a name of 16 gets none, and one of 17 is
// printed whole and pushes the path to the right. Empty fields still leave the 16 blanks, the
// comma, its blank and the seven blanks. The index is printed without any padding.
INSTANTIATE_TEST_SUITE_P(
    Entries, ProgressLineTest,
    testing::Values(
        // Eleven blanks after ">": the format's one and ten of alignment.
        ProgressCase{"right_aligned", 0, "Editor", "C:\\ED.EXE",
                     "\nConverting...0 >           Editor, C:\\ED.EXE       "},
        ProgressCase{
            "name_fills_columns", 119, std::string(16, 'N'), "P",
            "\nConverting...119 > " + std::string(16, 'N') + ", P       "},
        ProgressCase{
            "long_name_printed_whole", 7, std::string(17, 'N'), "P",
            "\nConverting...7 > " + std::string(17, 'N') + ", P       "},
        ProgressCase{
            "empty_fields", 3, "", "",
            "\nConverting...3 > " + std::string(16, ' ') + ",        "}),
    case_label<ProgressCase>);

// A run on a fake drive C: at /c.
class RunConversionTest : public testing::Test {
 protected:
  // Runs without a live output, so the progress text and the diagnostics all wait in the
  // RunResult, where the tests compare them. The tree is changed by the run and keeps its state
  // for a second one.
  RunResult run(std::vector<std::string> args) {
    return run_conversion(args, fake_host(&fs_, &env_));
  }

  // Besides the list this makes /c/ICONS, empty, because a run whose icon directory does not exist
  // is refused. Tests that pass "ICONS" therefore convert with no icons until they add icon files
  // themselves.
  void set_list(const std::string& list) {
    fs_.add_file("/c/_dat/dosapp.lst", list);
    fs_.add_directory("/c/ICONS");
  }

  // Reads the data file back through decode_data_file and counts its slots. A data file that is
  // not there makes at() throw, which fails the test; one that does not decode is reported with
  // the decoder's reason, and the count is then whatever the header holds.
  std::size_t records_written() {
    DataFile header;
    std::string err;
    EXPECT_TRUE(
        decode_data_file(fs_.files.at("/c/_dat/dosmgr.dat"), &header, &err))
        << err;
    return header.slots.size();
  }

  // Passed to the host by pointer, so what the run writes can be read here afterwards. Its opens
  // counter and its switches for failures, such as fail_replace and unlistable, belong to this one
  // test, since each test gets a fixture of its own.
  FakeFileSystem fs_;
  // Gives drive C: its root /c through KVA2ZEB_DRIVE_C. It is const, so a test that needs other
  // variables copies it or makes an environment of its own.
  const FakeEnvironment env_ = fake_environment_c();
};

// The list is there and could be converted, so the counts show that the missing argument alone
// stops the run.
TEST_F(RunConversionTest, WithoutArgumentOnlyUsage) {
  set_list("A\n");
  RunResult result = run({});
  EXPECT_EQ(result.console, "\a\nUSAGE: KVA2ZEB <icon path>\n");
  EXPECT_EQ(result.exit_code, 255);
  // The one file is the list that set_list added: neither a data file nor a temporary one has
  // joined it.
  EXPECT_EQ(fs_.files.size(), 1u);
  EXPECT_EQ(fs_.opens, 0);
}

TEST_F(RunConversionTest, TooLongIconPathReadsNothing) {
  set_list("A\n");
  RunResult result = run({std::string(99, 'x')});
  // Only the first two bytes and the words "too long" are fixed, so the rest of the message can be
  // reworded without touching this test.
  EXPECT_EQ(result.console.substr(0, 2), "\a\n");
  EXPECT_NE(result.console.find("too long"), std::string::npos);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(fs_.opens, 0);
  EXPECT_EQ(fs_.files.size(), 1u);
}

// Only /c/_dat is made, neither the list nor /c/ICONS. The exit code is still 99 and not 255, so a
// list that cannot be opened must be reported ahead of an icon directory that is not there.
TEST_F(RunConversionTest, MissingListWritesNothing) {
  fs_.add_directory("/c/_dat");
  RunResult result = run({"ICONS"});
  EXPECT_EQ(
      result.console,
      "\a\nInvalid directory or filename of the specified .LST file.\n\n");
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_TRUE(fs_.files.empty());
}

// A configuration file that mounts no drive C: is said to, and the missing
// list then names how to give C: a root.
TEST_F(RunConversionTest, ListOnADriveThatStandsForNothingSaysHowToMountIt) {
  fs_.add_file("/e.conf", "[autoexec]\necho hello\n");
  // No variables at all: a KVA2ZEB_DRIVE_C would give C: a root whatever the configuration file
  // mounts, and the list would be looked for there.
  const FakeEnvironment no_variables;
  RunResult result = run_conversion({"--dosbox-conf", "/e.conf", "ICONS"},
                                    fake_host(&fs_, &no_variables));
  EXPECT_EQ(result.exit_code, 99);
  // Each element is one diagnostic and may span several lines, its hints following after line
  // ends. The warning about the configuration file comes first, then the failure that it led to.
  EXPECT_EQ(
      result.diagnostics,
      (std::vector<std::string>{
          "warning: the DOSBox configuration file /e.conf mounts no drive\n"
          "hint: drives are mounted by the mount and imgmount lines of its "
          "[autoexec] section, as mount c ~/dos",
          "c:\\_dat\\dosapp.lst: drive C: stands for no host directory "
          "(/e.conf mounts none, and KVA2ZEB_DRIVE_C is not set)\n"
          "hint: mount drive C: in /e.conf, or name the host directory or "
          "disk image that is drive C: with --drive C=PATH, or set "
          "KVA2ZEB_DRIVE_C"}));
}

// Indexes start at 0, so the 120 records of a full data file are 0 to 119. The ten lines left over
// get no record and no progress line either, which the search for 120 shows.
TEST_F(RunConversionTest, ConvertsAtMost120) {
  set_list(app_lines(0, 130));
  RunResult result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(records_written(), 120u);
  EXPECT_NE(result.console.find("\nConverting...119 >"), std::string::npos);
  EXPECT_EQ(result.console.find("\nConverting...120 >"), std::string::npos);
}

// An empty list is no failure: the data file is still written, with a header and no slots. The
// single warning is all that is said, as the summary of applications without icons is left out
// when there are no records.
TEST_F(RunConversionTest, EmptyListWritesHeaderOnlyAndSaysSo) {
  set_list("");
  RunResult result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.diagnostics,
            std::vector<std::string>{"c:\\_dat\\dosapp.lst: warning: the list "
                                     "holds no entries; the data file will "
                                     "have no records"});
  EXPECT_EQ(records_written(), 0u);
}

// One pair of names that differ only in case: the file to add beside those that the test always
// makes, and the first line of the refusal.
struct TwiceCase {
  const char* label;
  std::string also;  // a host file besides the list in /c/_dat
  std::string diagnostic;
};

class TwiceSpelledRefusalTest : public RunConversionTest,
                                public testing::WithParamInterface<TwiceCase> {
};

// Where DOS sees one of two spellings, the run cannot tell which, and
// neither reads the list nor replaces the data file.
TEST_P(TwiceSpelledRefusalTest, RefusesBeforeReading) {
  const TwiceCase& c = GetParam();
  // Makes /c/_dat/dosapp.lst in small letters, and the old data file below is in small letters
  // too. Each case adds one more spelling of the directory, the list or the data file to these.
  set_list("A,1,0,2,A.EXE\n");
  fs_.add_file("/c/_dat/dosmgr.dat", "old");
  fs_.add_file(c.also, "other");
  RunResult result = run({"ICONS"});
  // The exit code is 255 even where the list is the name spelled twice; 99 is kept for a list that
  // cannot be opened.
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.diagnostics,
            std::vector<std::string>{
                c.diagnostic +
                "\nhint: rename or remove one of them, so that DOS and "
                "kva2zeb see the same one"});
  EXPECT_EQ(fs_.files.at("/c/_dat/dosmgr.dat"), "old");
  // The clash shows in the names of the directory entries alone, so it must be found before the
  // first file is opened. Checking the data file's name only when replacing it would be too late,
  // as the list would have been read by then.
  EXPECT_EQ(fs_.opens, 0);
}

// The two names appear with capitals before small letters, whatever order they were added in:
// DosMgr.Dat is added last but named first. A clash in a directory is reported for its parent, so
// _Dat and _dat are named as entries of /c.
INSTANTIATE_TEST_SUITE_P(
    Names, TwiceSpelledRefusalTest,
    testing::Values(
        TwiceCase{"data_directory", "/c/_Dat/dosapp.lst",
                  "c:\\_dat\\dosapp.lst: /c holds both _Dat and _dat, of "
                  "which DOS sees only one"},
        TwiceCase{"list", "/c/_dat/DOSAPP.LST",
                  "c:\\_dat\\dosapp.lst: /c/_dat holds both DOSAPP.LST and "
                  "dosapp.lst, of which DOS sees only one"},
        TwiceCase{"data_file", "/c/_dat/DosMgr.Dat",
                  "c:\\_dat\\dosmgr.dat: /c/_dat holds both DosMgr.Dat and "
                  "dosmgr.dat, of which DOS sees only one"}),
    case_label<TwiceCase>);

// The data file is replaced after the records have been converted, so the progress line is already
// in the console when the failure comes. The record has no icon, yet the reason for the failure is
// the only diagnostic: the icon summary belongs to runs that succeed.
TEST_F(RunConversionTest, DataFileFailureIs255WithReason) {
  set_list("A\n");
  fs_.fail_replace = true;
  RunResult result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "\nConverting...0 >                A,        ");
  // ASSERT stops the test here when the count is wrong, since the next check reads element 0.
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0],
            "c:\\_dat\\dosmgr.dat: cannot create a temporary file in /c/_dat/");
}

// The whole help, around the host's advice on quoting, byte for byte.
const std::string kHelpIntro =
    "usage: kva2zeb [-v] [-n] [-d LETTER=PATH]... [--partition LETTER=N]...\n"
    "               [--dosbox-conf FILE]... [--] ICON_PATH\n"
    "       kva2zeb -h | -? | /? | --help\n"
    "       kva2zeb -V | --version\n"
    "\n"
    "Converts the application list c:\\_dat\\dosapp.lst into the manager data\n"
    "file c:\\_dat\\dosmgr.dat, taking each application's icon from the DOS\n"
    "directory ICON_PATH, such as C:\\ICONS or D:\\.\n";

// The closing sentence depends on the shell of the host that the test is built for: with cmd it
// points to the text file beside the program, elsewhere to the manual page. The text must be
// changed together with the help itself, as it is compared byte for byte.
const std::string kHelpRest =
    "\n"
    "\n"
    "-v, --verbose  say on standard error what became of each record's icon\n"
    "               and of the data file\n"
    "-n, --dry-run  read and check everything, but write nothing\n"
    "\n"
    "The icon directory must exist; to convert without icons, name an empty\n"
    "one. An argument that begins with - is an option, and so is /?; other\n"
    "options are refused. Short options go together (-nv), and a long one\n"
    "may be shortened while no other begins so (--dry). After -- every\n"
    "argument is a path, so kva2zeb -- -ICONS takes its icons from the\n"
    "directory -ICONS.\n"
    "\n"
    "-d LETTER=PATH, or --drive LETTER=PATH, names the host directory or the\n"
    "FAT disk image of a DOS drive, as -d D=disk.img names D:, and so do the\n"
    "variables KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z; C: is the current\n"
    "directory unless -d C= or KVA2ZEB_DRIVE_C names another. --partition\n"
    "LETTER=N, or KVA2ZEB_DRIVE_C_PARTITION=N and so on, chooses the\n"
    "partition of an image other than its first FAT one. An option wins over\n"
    "its variable, and a drive that -d names takes nothing from its\n"
    "variables.\n"
    "\n"
    "--dosbox-conf FILE (or --dosbox-conf=FILE, or KVA2ZEB_DOSBOX_CONF=FILE)\n"
    "takes the drives from the mount and imgmount lines of the [autoexec]\n"
    "section of DOSBox's configuration file, which dosbox -printconf shows.\n"
    "Several files, given so or separated in the variable as in PATH, run\n"
    "one after the other, as dosbox -conf A -conf B runs them.\n"
    "-d X or a KVA2ZEB_DRIVE_X variable still decides drive X; any other "
    "drive\n"
    "is what FILE mounts, and C: is then no longer the current directory.\n"
    "\n"
    "Exit codes: 0 done; 99 the list could not be read; 255 any other "
    "failure.\n"
    "A failure leaves the data file as it was.\n"
    "EXIT STATUS in " +
    std::string(kHostShell == Shell::kCmd ? "kva2zeb.txt, beside kva2zeb.exe,"
                                          : "man kva2zeb") +
    " says when each is given.\n";

// The help names what a user needs: the drives, the exit codes, how to
// name a path that begins with "-".
TEST_F(RunConversionTest, HelpTouchesNoFile) {
  set_list("A\n");
  RunResult help = run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.console,
            kHelpIntro + shell_quoting_help(kHostShell) + kHelpRest);
  // These pieces are already part of the comparison above. Searching for them on their own keeps
  // them required when the help and its expected text are rewritten together.
  for (const char* text : {"KVA2ZEB_DRIVE_C", "99", "255", "kva2zeb -- -ICONS",
                           "-v, --verbose", "-n, --dry-run"}) {
    EXPECT_NE(help.console.find(text), std::string::npos) << text;
  }
  // A terminal of 80 columns shows each line whole.
  std::size_t start = 0;
  // Takes the text line by line: end is the next line end and start the byte after the previous
  // one, so end - start is the length without the line end. A line of exactly 80 passes. The loop
  // stops at the last line end, and the help finishes with one, so no line is passed over.
  for (std::size_t end;
       (end = help.console.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.console.substr(start, end - start);
  }
  EXPECT_EQ(fs_.opens, 0);
  EXPECT_EQ(fs_.files.size(), 1u);
}

// One icon path that must be refused, with the complete list of diagnostics expected for it.
struct IconDirRefusalCase {
  const char* label;
  std::string icon_path;
  std::vector<std::string> diagnostics;
  std::string drive_d = "";  // KVA2ZEB_DRIVE_D, where set
};

class IconDirRefusalTest
    : public RunConversionTest,
      public testing::WithParamInterface<IconDirRefusalCase> {};

// An icon directory that is not there refuses the run before anything is
// printed or written, with what to do about it.
TEST_P(IconDirRefusalTest, RefusesBeforeWriting) {
  const IconDirRefusalCase& c = GetParam();
  // One tree serves all the cases, so a directory added for one can turn up in another's hints.
  // Check the names close to it, within two letters, before adding an entry to /c.
  set_list("A,1,0,2,A.EXE\nB,1,0,2,B.EXE\n");
  // A plain file, used twice: as an icon directory it is refused for being no directory, and for
  // the path C:\FILES, one letter away, it must not be suggested.
  fs_.add_file("/c/FILE", "");
  fs_.add_directory("/c/UNLISTED");
  // SUB does exist, but finding it takes a listing of /c/UNLISTED, which fails. The refusal must
  // then say that it could not look, not that the directory is missing.
  fs_.add_directory("/c/UNLISTED/SUB");
  fs_.unlistable.insert("/c/UNLISTED");
  // The whole path of 70 letters exists and even holds a fitting icon. The run must still be
  // refused, because look-ups use the path cut short, and that shorter directory is not there.
  fs_.add_file("/c/" + std::string(70, 'L') + "/A.icn", std::string(200, 'a'));
  // As Windows finds a directory whose name ends in a blank, but cannot
  // list it.
  fs_.add_directory("/d ");
  fs_.unlistable.insert("/d ");
  // DOS sees one of these.
  fs_.add_directory("/c/TWICE");
  fs_.add_directory("/c/twice");
  // Gives the backslash hint something to find, as C:GAMESICO is this path with its backslashes
  // gone, and lets the host path /c/games/ico/ be turned into its DOS name.
  fs_.add_directory("/c/GAMES/ICO");
  FakeEnvironment env = env_;
  // Set only where a case names a root for D:. The case of the unmapped drive needs the variable
  // left out, since its expected text says that it is not set.
  if (!c.drive_d.empty()) env.variables["KVA2ZEB_DRIVE_D"] = c.drive_d;
  RunResult result = run_conversion({c.icon_path}, fake_host(&fs_, &env));
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.diagnostics, c.diagnostics);
  EXPECT_EQ(fs_.files.count("/c/_dat/dosmgr.dat"), 0u);
}

// 74 characters: three for "C:\", 70 letters and the closing backslash. Look-ups keep the drive's
// two characters and 65 more, which are the backslash and 64 letters, so six letters are lost
// along with the closing backslash, which is put back after the cut.
const std::string kLong = "C:\\" + std::string(70, 'L') + "\\";
// Begins with a line end because it is added to the same diagnostic, after the cause and any other
// hint.
const std::string kWithoutIcons =
    "\nhint: to convert without icons, name an empty directory";

// A directory is suggested when at most two letters differ: ICON lacks one letter of ICONS, IKON
// has one wrong and lacks one, while EKONSS has two wrong and one too many and gets no suggestion.
// The suggestion keeps the form of the argument, with the drive only where one was given. The
// advice to name an empty directory is left out for a directory that cannot be listed, for one in
// two spellings and for host paths. /cd/ICONS begins with the letters of the root /c but does not
// lie below it, so it gets the general hint.
INSTANTIATE_TEST_SUITE_P(
    Causes, IconDirRefusalTest,
    testing::Values(
        IconDirRefusalCase{
            "unmapped_drive",
            "D:\\ICONS",
            {"icon directory D:\\ICONS\\: drive D: stands for no host "
             "directory (KVA2ZEB_DRIVE_D is not set)\n"
             "hint: name the host directory or disk image that is drive D: "
             "with --drive D=PATH, or set KVA2ZEB_DRIVE_D" +
             kWithoutIcons}},
        IconDirRefusalCase{
            "no_drive_letter",
            "1:\\ICONS",
            {"icon directory 1:\\ICONS\\: drive 1: stands for no host "
             "directory" +
             kWithoutIcons}},
        IconDirRefusalCase{
            "missing",
            "C:\\NONE",
            {"icon directory C:\\NONE\\: /c/NONE does not exist" +
             kWithoutIcons}},
        IconDirRefusalCase{"close_name_in_other_case",
                           "c:\\icon",
                           {"icon directory c:\\icon\\: /c/icon does not "
                            "exist\nhint: did you mean C:\\ICONS?" +
                            kWithoutIcons}},
        IconDirRefusalCase{"two_letters_off",
                           "IKON",
                           {"icon directory IKON\\: /c/IKON does not exist\n"
                            "hint: did you mean ICONS?" +
                            kWithoutIcons}},
        IconDirRefusalCase{"three_letters_off",
                           "C:\\EKONSS",
                           {"icon directory C:\\EKONSS\\: /c/EKONSS does not "
                            "exist" +
                            kWithoutIcons}},
        IconDirRefusalCase{"close_file_is_no_directory",
                           "C:\\FILES",
                           {"icon directory C:\\FILES\\: /c/FILES does not "
                            "exist" +
                            kWithoutIcons}},
        IconDirRefusalCase{
            "not_a_directory",
            "c:\\file",
            {"icon directory c:\\file\\: /c/FILE is not a directory" +
             kWithoutIcons}},
        IconDirRefusalCase{"could_not_look",
                           "C:\\UNLISTED\\sub",
                           {"icon directory C:\\UNLISTED\\sub\\: cannot list "
                            "/c/UNLISTED: fake I/O error" +
                            kWithoutIcons}},
        IconDirRefusalCase{
            "unlistable",
            "C:\\UNLISTED",
            {"icon directory C:\\UNLISTED\\: cannot list /c/UNLISTED: fake "
             "I/O error\nhint: give yourself the right to read it: chmod u+r "
             "/c/UNLISTED, or name another icon directory"}},
        IconDirRefusalCase{
            "unlistable_for_a_blank_after_the_drive_variable",
            "D:\\",
            {"icon directory D:\\: cannot list /d : fake I/O error\nhint: "
             "KVA2ZEB_DRIVE_D is set to \"/d \", which ends in a blank, as "
             "cmd's \"set KVA2ZEB_DRIVE_D=VALUE && ...\" leaves it: set it "
             "with no blank before &&"},
            "/d "},
        IconDirRefusalCase{
            "in_two_cases",
            "C:\\Twice",
            {"icon directory C:\\Twice\\: /c holds both TWICE and twice, of "
             "which DOS sees only one\nhint: rename or remove one of them, so "
             "that DOS and kva2zeb see the same one"}},
        IconDirRefusalCase{
            "quotes_passed_on",
            "\"C:\\NONE\"",
            {"icon directory \"C:\\NONE\"\\: /c/\"C:/NONE\" does not exist\n"
             "hint: the shell passed its quotes on as part of the path: " +
             shell_quoting_advice(kHostShell, "kva2zeb", "C:\\NONE\\") +
             kWithoutIcons}},
        IconDirRefusalCase{
            "cut_to_the_look_up",
            kLong,
            {"warning: the icon path " + kLong +
                 " is longer than icon look-ups use; icons are looked "
                 "for in " +
                 kLong.substr(0, 2 + 65) + "\\",
             "icon directory " + kLong.substr(0, 2 + 65) + "\\: /c/" +
                 std::string(64, 'L') + " does not exist" + kWithoutIcons}},
        // The directory that the shell's eating of backslashes hid is named
        // where it is there; elsewhere an example is.
        IconDirRefusalCase{
            "backslashes_taken_from_a_directory_that_is_there",
            "C:GAMESICO",
            {"icon directory C:GAMESICO\\: /c/GAMESICO does not exist\n"
             "hint: if the shell took the backslashes out of C:GAMESICO, " +
             backslashes_taken_advice(kHostShell, "C:\\GAMES\\ICO") +
             kWithoutIcons}},
        IconDirRefusalCase{
            "backslashes_taken_from_a_directory_not_there",
            "C:GAMESICONS",
            {"icon directory C:GAMESICONS\\: /c/GAMESICONS does not exist\n"
             "hint: if the shell took the backslashes out of C:GAMESICONS, " +
             backslashes_taken_advice(kHostShell, "C:\\TOOLS\\ICONS") +
             kWithoutIcons}},
        // A whole host path, as a newcomer tries first, is named as DOS
        // names it where a drive holds it.
        IconDirRefusalCase{"host_path_below_a_drive",
                           "/c/games/ico/",
                           {"icon directory /c/games/ico is a host path\n"
                            "hint: the icon directory is named as DOS sees it: "
                            "C:\\GAMES\\ICO"}},
        IconDirRefusalCase{
            "host_path_on_no_drive",
            "/home/me/ICONS",
            {"icon directory /home/me/ICONS is a host path\n"
             "hint: the icon directory is named as DOS sees it, by its drive: "
             "C:\\ICONS is ICONS in the host directory of drive C:, which "
             "--drive C= or KVA2ZEB_DRIVE_C names"}},
        IconDirRefusalCase{
            "host_path_beside_a_drive",
            "/cd/ICONS",
            {"icon directory /cd/ICONS is a host path\n"
             "hint: the icon directory is named as DOS sees it, by its drive: "
             "C:\\ICONS is ICONS in the host directory of drive C:, which "
             "--drive C= or KVA2ZEB_DRIVE_C names"}}),
    case_label<IconDirRefusalCase>);

// Three records with three outcomes: A has an icon file whose reading fails, B has a whole one,
// and C has none. A is warned of by name, C is only counted, and both are among the 2 of 3 without
// an icon. Neither stops the run.
TEST_F(RunConversionTest, UnreadableIconIsWarnedOfMissingIsNot) {
  set_list("A,1,0,2,A.EXE\nB,1,0,2,B.EXE\nC,1,0,2,C.EXE\n");
  fs_.add_file("/c/ICONS/A.icn", std::string(200, 'a'));
  // The file has 200 bytes, so the error comes in the middle of the icon and not when it is
  // opened.
  fs_.read_error_after["/c/ICONS/A.icn"] = 10;
  fs_.add_file("/c/ICONS/B.icn", std::string(200, 'b'));
  RunResult result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.diagnostics,
            (std::vector<std::string>{
                "warning: C:\\ICONS\\A.icn: fake read error; the record has "
                "no whole icon",
                "2 of 3 applications have no icon (1 missing, 1 could not be "
                "read)\nhint: kva2zeb -v names them"}));
}

// Records what a run sends while it runs, in order.
class RecordedOutput : public RunOutput {
 public:
  explicit RecordedOutput(bool live_console) : live_console_(live_console) {}
  bool live_console() const override { return live_console_; }
  void write_console(const std::string& text) override {
    // Both streams go into one vector with a mark in front, so that the order between progress
    // text and diagnostics can be compared, which two separate vectors would lose.
    sent.push_back("out: " + text);
  }
  void write_diagnostics(const std::vector<std::string>& lines) override {
    // Each line becomes an element of its own, so a test sees the order of the lines but not how
    // many calls brought them.
    for (const std::string& line : lines) sent.push_back("err: " + line);
  }

  std::vector<std::string> sent;

 private:
  bool live_console_;
};

// Each record's progress and lines go out before the next record is
// converted; only a live console gets the progress so, closed by an LF
// before the lines about the whole run.
TEST_F(RunConversionTest, LiveOutputComesRecordByRecord) {
  // The first entry has no path, so its icon name is empty and the look-up is for ICONS\.ICN,
  // which is missing. The second takes B.ICN from B.EXE.
  set_list("A\nB,,,,B.EXE\n");
  fs_.add_file("/c/ICONS/B.icn", std::string(200, 'b'));
  // Both rounds use the same tree, so the second run replaces the data file that the first one
  // wrote. Its lines must be the same all the same.
  for (bool live_console : {true, false}) {
    RecordedOutput live(live_console);
    RunResult result =
        run_conversion({"-v", "ICONS"}, fake_host(&fs_, &env_), &live);
    EXPECT_EQ(result.exit_code, 0);
    // What has been sent live must not be kept as well, or a caller that prints the rest at the
    // end would print it twice.
    EXPECT_EQ(result.diagnostics, std::vector<std::string>{});
    std::vector<std::string> expected = {
        "err: drive C: is /c (KVA2ZEB_DRIVE_C)",
        "out: \nConverting...0 >                A,        ",
        "err: record 0, A: icon ICONS\\.ICN missing",
        "out: \nConverting...1 >                B, B.EXE       ",
        "err: record 1, B: icon ICONS\\B.ICN found (/c/ICONS/B.icn)",
        "out: \n",
        "err: wrote C:\\_DAT\\DOSMGR.DAT (/c/_dat/dosmgr.dat): 2 records, 1 "
        "icon",
        "err: 1 of 2 applications has no icon (1 missing)"};
    if (!live_console) {
      // Without a live console the progress text stays in the result and has no closing line end;
      // the lone "\n" among the sent texts belongs to the live console only.
      EXPECT_EQ(result.console,
                "\nConverting...0 >                A,        "
                "\nConverting...1 >                B, B.EXE       ");
      // Elements 1, 3 and 5 are the console texts, which are not sent in this round; the
      // diagnostics are the same and in the same order. The braces copy the five strings before
      // the assignment replaces the vector they come from.
      expected = {expected[0], expected[2], expected[4], expected[6],
                  expected[7]};
    } else {
      EXPECT_EQ(result.console, "");
    }
    EXPECT_EQ(live.sent, expected) << live_console;
  }
}

TEST_F(RunConversionTest, CutValuesAreWarnedOfAndKeptApart) {
  // 3 + 38 + 6 = 47 characters, eight more than the 39 that a record's path field holds beside its
  // closing NUL.
  const std::string path45 = "C:\\" + std::string(38, 'D') + "\\X.EXE";
  // The second line is too long in three fields at once: a name of 20 letters, a first flag of two
  // digits and the path. The first line fits everywhere and must cause no warning.
  set_list("Short,1,0,2,X.EXE /N\n" + std::string(20, 'N') + ",12,0,2," +
           path45 + " /N\n");
  RunResult result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.diagnostics,
            (std::vector<std::string>{
                "c:\\_dat\\dosapp.lst:2: warning: name cut to 17 characters",
                "c:\\_dat\\dosapp.lst:2: warning: flag1 cut to 1 character",
                "c:\\_dat\\dosapp.lst:2: warning: path cut to 39 characters",
                "2 of 2 applications have no icon (2 missing)\nhint: kva2zeb "
                "-v names them"}));
  // The progress line shows the entry's values; the record holds 39.
  EXPECT_NE(result.console.find(std::string(17, 'N') + ", " + path45),
            std::string::npos);
  const std::string& data = fs_.files.at("/c/_dat/dosmgr.dat");
  // Records have a fixed size and follow the header without a gap, so the second begins after the
  // header and one record.
  const std::size_t second = DATA_HEADER_SIZE + DATA_RECORD_SIZE;
  // The path field starts at byte 20 of the record and is 40 bytes long: the first 39 characters
  // and a NUL, so even a cut path stays terminated.
  EXPECT_EQ(data.substr(second + 20, 40), path45.substr(0, 39) + '\0');
  // The tail begins at byte 60, right after the path field. Finding "/N" whole there shows that
  // the long path neither ran into it nor moved it. The length 3 keeps the NUL in the compared
  // string.
  EXPECT_EQ(data.substr(second + 60, 3), std::string("/N\0", 3));
  // The flag field takes a single character, so "12" leaves its first digit.
  EXPECT_EQ(data[second + 104], '1');
}

// Starts with a comma because it continues the sentence "the line holds UTF-8 text" in the cases
// below.
const std::string kAsTheyStand =
    ", converted byte for byte\nhint: DOS reads the list as code page 437: "
    "save it as UTF-8 with its byte order mark, which kva2zeb converts, or "
    "convert it yourself: iconv -f UTF-8 -t CP437";
// Follows the question about a missing comma. A line with semicolons gets a hint of its own
// instead.
const std::string kCommaHint =
    "\nhint: a line is NAME,FLAG1,FLAG2,FLAG3,PATH TAIL, each flag one "
    "character";

// One list with the number of records it must give and the warnings it must cause. The warnings
// leave out the file name and the closing summary of icons, both of which the test adds.
struct WarningCase {
  const char* label;
  std::string list;
  std::size_t records;
  std::vector<std::string> warnings;  // each after "c:\_dat\dosapp.lst:"
};

class ListWarningTest : public RunConversionTest,
                        public testing::WithParamInterface<WarningCase> {};

// What the list holds beyond what the data file gets is warned of, line by
// line; the run itself goes on as before.
TEST_P(ListWarningTest, NamesWhatTheDataFileDoesNotGet) {
  const WarningCase& c = GetParam();
  set_list(c.list);
  RunResult result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(records_written(), c.records);
  std::vector<std::string> expected;
  for (const std::string& w : c.warnings) {
    // Each warning in the table begins with its line number, so the list's name and a colon
    // complete it.
    expected.push_back("c:\\_dat\\dosapp.lst:" + w);
  }
  // No record here has an icon, which the last line sums up.
  if (c.records > 0) {
    // /c/ICONS is empty in these runs, so the number of records is both the total and the number
    // without icons. One record changes the wording: "1 of 1 application has" and "names it"
    // instead of "have" and "them".
    const std::string n = std::to_string(c.records);
    expected.push_back(
        n + " of " + n +
        (c.records == 1 ? " application has" : " applications have") +
        " no icon (" + n + " missing)\nhint: kva2zeb -v names " +
        (c.records == 1 ? "it" : "them"));
  }
  EXPECT_EQ(result.diagnostics, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListWarningTest,
    testing::Values(
        WarningCase{"nothing_to_warn_of", "A,1,0,2,X.EXE /N\r\nB\r\n", 2, {}},
        WarningCase{"empty_line_last", "A\r\n\r\n", 1, {}},
        WarningCase{"exactly_120", app_lines(0, 120, "\r\n"), 120, {}},
        WarningCase{"one_past_120",
                    app_lines(0, 121, "\r\n"),
                    120,
                    {"121: warning: 1 entry after the 120th is not converted"}},
        WarningCase{
            "past_128_counted_too",
            app_lines(0, 140, "\r\n"),
            120,
            {"121: warning: 20 entries after the 120th are not converted"}},
        WarningCase{
            "past_128_then_empty_line",
            app_lines(0, 130, "\r\n") + "\r\nX\r\nY",
            120,
            {"121: warning: 10 entries after the 120th are not converted",
             "131: warning: empty line ends the list; 2 lines after it are "
             "not read"}},
        WarningCase{"no_name_stops",
                    "A\nB\n,1,0,2,X.EXE\nD\nE\n",
                    2,
                    {"3: warning: conversion stops at this entry without a "
                     "name; 2 entries after it are not converted"}},
        WarningCase{"no_name_one_after",
                    "A\n,1\nB",
                    1,
                    {"2: warning: conversion stops at this entry without a "
                     "name; 1 entry after it is not converted"}},
        WarningCase{"no_name_last",
                    "A\n,1\n",
                    1,
                    {"2: warning: conversion stops at this entry without a "
                     "name"}},
        WarningCase{
            "no_name_before_128_counts_past_it",
            app_lines(0, 99, "\r\n") + ",1\n" + app_lines(100, 30, "\r\n"),
            99,
            {"100: warning: conversion stops at this entry without a "
             "name; 30 entries after it are not converted"}},
        WarningCase{"no_name_after_120_is_one_more_entry",
                    app_lines(0, 120, "\r\n") + ",1\n",
                    120,
                    {"121: warning: 1 entry after the 120th is not converted"}},
        WarningCase{"empty_line",
                    "A\n\nB\nC\n",
                    1,
                    {"2: warning: empty line ends the list; 2 lines after it "
                     "are not read"}},
        WarningCase{"empty_line_after_no_name",
                    "A\n,1\nB\n\nC\n",
                    1,
                    {"2: warning: conversion stops at this entry without a "
                     "name; 1 entry after it is not converted",
                     "4: warning: empty line ends the list; 1 line after it "
                     "is not read"}},
        WarningCase{"nul_cuts_line",
                    "A,1\0,0,2,X\nB\n"s,
                    2,
                    {"1: warning: the rest of the line after a NUL byte is "
                     "ignored"}},
        WarningCase{"nul_alone_is_no_name",
                    "A\n\0\nB\n"s,
                    1,
                    {"2: warning: the rest of the line after a NUL byte is "
                     "ignored",
                     "2: warning: conversion stops at this entry without a "
                     "name; 1 entry after it is not converted"}},
        WarningCase{"nul_after_cut_name",
                    std::string(20, 'N') + ",1,0,2,X\0 /N\n"s,
                    1,
                    {"1: warning: the rest of the line after a NUL byte is "
                     "ignored",
                     "1: warning: name cut to 17 characters"}},
        WarningCase{"nul_past_120_not_looked_at",
                    app_lines(0, 120, "\r\n") + "A\0B\n"s,
                    120,
                    {"121: warning: 1 entry after the 120th is not converted"}},
        WarningCase{"utf8_marked_list_is_converted",
                    "\xEF\xBB\xBF"
                    "A,1\nM\xC3\xBCller\n",
                    2,
                    {}},
        WarningCase{"utf8_once_at_its_first_line",
                    "A\nM\xC3\xBCller,1,0,2,X.EXE \xE2\x82\xAC\n\xC3\xA9\n",
                    3,
                    {"2: warning: the line holds UTF-8 text" + kAsTheyStand}},
        WarningCase{"utf8_in_the_tail",
                    "A,1,0,2,X.EXE /T:\xF0\x9F\x98\x80\n",
                    1,
                    {"1: warning: the line holds UTF-8 text" + kAsTheyStand}},
        // 0x81 is u with diaeresis, 0xC3 0x28 no UTF-8, ED A0 80 a
        // surrogate, C0 80 an overlong NUL.
        WarningCase{"code_page_437_is_no_utf8",
                    "M\x81ller\n\xC3(\n\xED\xA0\x80\n\xC0\x80\n",
                    4,
                    {}},
        WarningCase{
            "flag_with_two_digits_takes_the_path",
            "Edit,1,02,C:\\DOS\\EDIT.COM /H\n",
            1,
            {"1: warning: flag2 cut to 1 character",
             "1: warning: flag3 cut to 1 character",
             "1: warning: no program path: is a comma missing?" + kCommaHint}},
        WarningCase{"semicolons_for_commas",
                    "dBASE IV;1;0;1;C:\\DBASE\\DBASE.EXE\n",
                    1,
                    {"1: warning: name cut to 17 characters",
                     "1: warning: no program path: is a comma missing?\nhint: "
                     "the fields are separated by commas, not semicolons: "
                     "NAME,FLAG1,FLAG2,FLAG3,PATH TAIL, each flag one "
                     "character"}},
        WarningCase{
            "line_without_path_or_cut_is_no_loss", "Editor,1,0,2\n", 1, {}},
        // 17 bytes hold 8 characters of two bytes and the first byte of the
        // ninth.
        WarningCase{"unmarked_utf8_cut_in_characters",
                    "\xC3\x9C" + repeated("\xC3\xA4", 9) + ",1,0,2,X.EXE\n",
                    1,
                    {"1: warning: the line holds UTF-8 text" + kAsTheyStand,
                     "1: warning: name cut to 8 characters (17 bytes of "
                     "UTF-8)"}},
        WarningCase{"unmarked_utf8_cut_after_ascii",
                    std::string(20, 'N') + ",1,0,2,X.EXE \xC3\xA4\n",
                    1,
                    {"1: warning: the line holds UTF-8 text" + kAsTheyStand,
                     "1: warning: name cut to 17 characters"}},
        WarningCase{"blank_lines_at_the_end", "A\r\n\r\n  \r\n\r\n", 1, {}},
        WarningCase{"blank_line_before_a_line_at_the_end",
                    "A\r\n\r\n  \r\nB\r\n\r\n",
                    1,
                    {"2: warning: empty line ends the list; 2 lines after it "
                     "are not read"}},
        WarningCase{"last_line_of_blanks",
                    "A\r\n \t ",
                    2,
                    {"2: warning: a line of blanks is an entry with no "
                     "name\nhint: delete the line, or give the entry a name"}},
        WarningCase{"utf16_list_is_converted",
                    "\xFF\xFE"
                    "A\0,\0"
                    "1\0\r\0\n\0M\0\xFC\0l\0\r\0\n\0"s,
                    2,
                    {}},
        WarningCase{"utf8_past_128_not_looked_at",
                    app_lines(0, 120, "\r\n") + ",1\n" +
                        app_lines(121, 7, "\r\n") + "\xC3\xBC\n",
                    120,
                    {"121: warning: 9 entries after the 120th are not "
                     "converted"}}),
    case_label<WarningCase>);

}  // namespace
}  // namespace kva2zeb
