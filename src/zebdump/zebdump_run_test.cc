/*
 * Tests run_zebdump from the outside: a test fills a FakeFileSystem, dump_host joins it with a
 * fake environment and a shell into a Host, and the DumpResult that comes back is compared by exit
 * code, output, error text and warnings. The dump helper does this for the POSIX shell; tests that
 * need cmd's or standard input build the Host themselves. Two parameterized suites hold tables,
 * one for command lines that end before a data file is read, one for what zebdump says of a
 * checked or refused file. Messages and help are pinned word for word, so rewording the program
 * means rewording them here.
 */
#include "zebdump/zebdump_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dos/code_page_437.h"
#include "formats/data_file.h"
#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "testing/fat_tools.h"
#include "testing/piece_file.h"
#include "testing/sample_data_files.h"
#include "testing/test_support.h"
#include "testing/version_text.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The records of a data file that have an icon.
std::size_t decoded_icons(const std::string& bytes) {
  DataFile header;
  std::string err;
  // EXPECT_TRUE and not ASSERT_TRUE, since GoogleTest's fatal assertions return without a value
  // and this function returns one. After a failed decode the count goes on over whatever header
  // holds, with the test already marked as failed.
  EXPECT_TRUE(decode_data_file(bytes, &header, &err)) << err;
  std::size_t icons = 0;
  for (const DataRecord& record : header.slots) icons += record.has_icon;
  return icons;
}

// A host of fs with drive C: at /c; cmd's, which takes /? for the help,
// with windows.
Host dump_host(FakeFileSystem* fs, bool windows = false) {
  // Static, because the Host returned below is made from the address of env and outlives this
  // call. It is const, so the tests can share it without changing drive C: for one another.
  static const FakeEnvironment env = fake_environment_c();
  Host host = fake_host(fs, &env);
  host.shell = windows ? Shell::kCmd : Shell::kPosix;
  return host;
}

// Runs with the POSIX shell, where /? is a FILE like any other name. Tests of cmd's behaviour make
// their own Host with dump_host.
DumpResult dump(FakeFileSystem* fs, std::vector<std::string> args) {
  return run_zebdump(args, dump_host(fs));
}

TEST(Zebdump, UnopenableFileIs2) {
  FakeFileSystem fs;
  DumpResult result = dump(&fs, {"/missing.dat"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.error, "cannot open /missing.dat");
}

// The default name is c:\_dat\dosmgr.dat in lower case, yet the run finds DOSMGR.DAT and prints
// the host's spelling, as DOS names are matched without regard to case. The size is 492 bytes of
// header and 3 records of 308, 1416 in all.
TEST(Zebdump, DefaultFileIsTheConvertersThroughTheDrives) {
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", three_records());
  DumpResult result = dump(&fs, {});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "/c/_DAT/DOSMGR.DAT: 3 records, 1416 bytes");
}

// Without a FILE and with none at the default place, the message names the
// place and the two ways to name another.
TEST(Zebdump, MissingDefaultFileSaysWhereItLookedAndWhatToDo) {
  // /c/_DAT exists and dosmgr.dat does not, so the message spells the directory as the host does
  // and the missing name as the program asks for it.
  FakeFileSystem fs;
  fs.add_directory("/c/_DAT");
  DumpResult result = dump(&fs, {});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.error,
            "c:\\_dat\\dosmgr.dat: /c/_DAT/dosmgr.dat does not exist\n"
            "hint: KVA2ZEB_DRIVE_C is set to /c; to use another directory or "
            "disk image as drive C:, set it to that one\n"
            "hint: name another data file instead: zebdump FILE");
  // /d holds no _dat, so that part stays in lower case too. -dC=/d wins over KVA2ZEB_DRIVE_C,
  // which is still set to /c, and the hint now names the option and not the variable.
  fs.add_directory("/d");
  EXPECT_EQ(dump(&fs, {"-dC=/d"}).error,
            "c:\\_dat\\dosmgr.dat: /d/_dat/dosmgr.dat does not exist\n"
            "hint: drive C: is /d (--drive); to use another directory or disk "
            "image as drive C:, change --drive C=\n"
            "hint: name another data file instead: zebdump FILE");
}

// The lines come in the order of the work, first where drive C: is, then what was read. They go
// into warnings, so out stays the same as without --verbose, which the last check compares.
TEST(Zebdump, VerboseSaysWhatItReadAndChecked) {
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", three_records());
  DumpResult result = dump(&fs, {"--verbose"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(
      result.warnings,
      (std::vector<std::string>{
          "drive C: is /c (KVA2ZEB_DRIVE_C)",
          "read /c/_DAT/DOSMGR.DAT: 1416 bytes; checked its header, "
          "record count and length, and each record's texts and icon "
          "flag: 3 records, " +
              std::to_string(decoded_icons(three_records())) + " icons"}));
  EXPECT_EQ(result.out, dump(&fs, {}).out);
}

// Both hosts' help fits a terminal of 80 columns.
TEST(Zebdump, HelpFitsEightyColumns) {
  for (bool windows : {false, true}) {
    FakeFileSystem fs;
    const std::string help =
        run_zebdump({"--help"}, dump_host(&fs, windows)).out;
    // start is the first byte of the current line and end its newline, which the step to end + 1
    // skips. Text after the last newline is not measured; the pinned help ends with one.
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = help.substr(start, end - start);
      EXPECT_LE(utf8_length(line), 80u) << line;
    }
  }
}

// The whole help elsewhere than on Windows, byte for byte.
const std::string kPosixHelp =
    R"(usage: zebdump [-v] [-n] [-d LETTER=PATH]... [--partition LETTER=N]...
               [--dosbox-conf FILE]...
               [--json | --list | --icons DIR | --check] [FILE]
       zebdump --help | --version

Shows, checks and takes apart a manager data file.

  (no option)      a table of the records
  --json           the same as JSON
  --list           an application list that converts into the same records
  --icons DIR      the icons as files in DIR, which must be empty or absent
  --icons=DIR      the same, also for a DIR that begins with -
  --check          only check the file: no output, the exit code tells
  -h, -?, --help   this help
  -v, --verbose    say on standard error what was read and checked
  -n, --dry-run    with --icons, check DIR but write no file
  -V, --version    the version
  --               ends the options: FILE may begin with - after it

FILE is a host path, or - for standard input (./- for a file of
that name); without it zebdump reads c:\_dat\dosmgr.dat through
the drives. -d LETTER=PATH (or --drive LETTER=PATH) names the host
directory or FAT disk image of a drive, as -d D=disk.img names D:,
and so do KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z; C: is the current
directory unless -d C= or KVA2ZEB_DRIVE_C names another.
--partition LETTER=N (or KVA2ZEB_DRIVE_C_PARTITION=N and so on)
chooses the partition of an image other than its first FAT one.
The options win over the variables. --dosbox-conf FILE (or
--dosbox-conf=FILE, or KVA2ZEB_DOSBOX_CONF=FILE) takes the drives
that DOSBox's configuration file mounts in its [autoexec] section,
under those; C: is then only what it mounts. Several files run one
after the other, as with dosbox -conf. Short options go together
(-nv), and a long one may be shortened while no other begins so.

The table and the JSON are UTF-8: each byte of a DOS text is the
character that code page 437 shows for it (0x81 )"
    "\xc3\xbc"
    ", 0x01 "
    "\xe2\x98\xba"
    R"().
--list and --icons write the exact bytes.

Exit codes: 0 done; 1 the file fails a check, or --list or --icons
cannot give it back; 2 bad usage, a file that cannot be opened or read,
or icons that cannot be written.
)";

// On Windows the help also names /?.
std::string pinned_help(bool windows) {
  // A checkout with CR LF line ends puts CRs into the raw string.
  std::string help = kPosixHelp;
  // Has to come before the find below: with a CR left in front of the newline, posix would not be
  // found, and replace at npos throws std::out_of_range.
  help.erase(std::remove(help.begin(), help.end(), '\r'), help.end());
  if (!windows) return help;
  const std::string posix = "  -h, -?, --help   this help\n";
  // The line is replaced whole because its text moves: four spellings end at column 20 where three
  // end at 16, so "this help" begins at column 22 instead of 19.
  return help.replace(help.find(posix), posix.size(),
                      "  -h, -?, /?, --help  this help\n");
}

TEST(Zebdump, HelpIsTheWholeText) {
  for (bool windows : {false, true}) {
    FakeFileSystem fs;
    EXPECT_EQ(run_zebdump({"--help"}, dump_host(&fs, windows)).out,
              pinned_help(windows))
        << windows;
  }
}

const std::string kVersion = pinned_version_text("zebdump");

struct CommandLineCase {
  // Goes into the test's name through case_label. GoogleTest wants such names unique within the
  // table and made of letters, digits and underscores.
  const char* label;
  std::vector<std::string> args;
  // "help", "version", or the one line of a run that ends with exit code 2.
  const char* gives;
  // A run for Windows takes /? for the help, another for a FILE.
  bool windows = false;
};

class ZebdumpCommandLineTest : public testing::TestWithParam<CommandLineCase> {
};

// Help and version win wherever they stand before --; after it, what looks
// like an option is a FILE. No file is touched unless one is named.
TEST_P(ZebdumpCommandLineTest, OptionsNeverTouchAFile) {
  const CommandLineCase& c = GetParam();
  const std::string gives = c.gives;
  FakeFileSystem fs;
  DumpResult result = run_zebdump(c.args, dump_host(&fs, c.windows));
  // The expected help comes from a second run on a file system of its own, so that nothing this
  // run does can show in the counts checked on fs below.
  FakeFileSystem other;
  const std::string help =
      run_zebdump({"--help"}, dump_host(&other, c.windows)).out;
  // The two words stand for a whole text in out with exit code 0; anything else in gives is an
  // error with exit code 2 and an empty out. fs holds no files, so a command line that gets as far
  // as its FILE ends in "cannot open".
  if (gives == "help" || gives == "version") {
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.out, gives == "help" ? help : kVersion);
  } else {
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.error, gives);
    EXPECT_EQ(result.out, "");
  }
  // The fake counts the opens that found a file; "cannot open" shows the
  // attempt.
  EXPECT_EQ(fs.opens, 0);
  EXPECT_TRUE(fs.listings.empty());
  EXPECT_TRUE(fs.directories.empty());
}

// --vers can only become --version, while --ver also fits --verbose and is refused. -n? is the
// bundle of -n and -?, so it gives the help. --icons does not take a next argument that begins
// with - as its DIR: --icons --help gives the help, and --icons --json lacks a DIR. With
// --dosbox-conf=/none.conf neither file exists and the message names the configuration, so that
// one is opened before the FILE.
INSTANTIATE_TEST_SUITE_P(
    Options, ZebdumpCommandLineTest,
    testing::Values(
        CommandLineCase{"help_short", {"-h"}, "help"},
        CommandLineCase{"help_after_a_file", {"a.dat", "--help"}, "help"},
        CommandLineCase{"help_beside_a_mistake", {"--bad", "-h", "-x"}, "help"},
        CommandLineCase{"help_for_a_dir", {"--icons", "--help"}, "help"},
        CommandLineCase{"help_before_version", {"--help", "-V"}, "help"},
        CommandLineCase{"version_short", {"-V"}, "version"},
        CommandLineCase{"version_twice", {"--version", "--version"}, "version"},
        CommandLineCase{
            "version_beside_a_mode", {"--list", "a", "-V"}, "version"},
        CommandLineCase{
            "help_after_double_dash", {"--", "--help"}, "cannot open --help"},
        CommandLineCase{"option_after_double_dash",
                        {"--json", "--", "-x"},
                        "cannot open -x"},
        CommandLineCase{
            "unknown_short", {"-x"}, "unknown option -x; see zebdump --help"},
        CommandLineCase{"question_mark", {"-?"}, "help"},
        CommandLineCase{"slash_question_mark_on_windows", {"/?"}, "help", true},
        CommandLineCase{
            "slash_question_mark_elsewhere", {"/?"}, "cannot open /?"},
        CommandLineCase{"unknown_after_a_file",
                        {"a.dat", "--jason"},
                        "unknown option --jason\nhint: did you mean --json?"},
        CommandLineCase{"bundled_and_shortened", {"-n?", "--vers"}, "help"},
        CommandLineCase{"shortened_version", {"--vers", "-x"}, "version"},
        CommandLineCase{"ambiguous",
                        {"--ver"},
                        "option --ver is ambiguous: --verbose or --version\n"
                        "hint: write more of its name"},
        CommandLineCase{"drive_without_a_letter",
                        {"-d", "/dos", "a.dat"},
                        "--drive /dos names no drive: it takes LETTER=PATH\n"
                        "hint: for drive C:, write --drive C=/dos"},
        CommandLineCase{"partition_of_no_drive",
                        {"--partition=D=1"},
                        "--partition D=1: drive D: stands for no host "
                        "directory (KVA2ZEB_DRIVE_D is not set)\n"
                        "hint: name the drive's disk image with --drive "
                        "D=IMAGE"},
        CommandLineCase{"value_for_a_plain_option",
                        {"--json=x"},
                        "unknown option --json=x; see zebdump --help"},
        CommandLineCase{"dosbox_conf_without_file",
                        {"a.dat", "--dosbox-conf"},
                        "--dosbox-conf needs a FILE; see zebdump --help"},
        CommandLineCase{"dosbox_conf_that_is_not_there",
                        {"--dosbox-conf=/none.conf", "a.dat"},
                        "cannot open /none.conf"},
        CommandLineCase{"icons_without_dir",
                        {"--icons"},
                        "--icons needs a DIR; see zebdump --help"},
        CommandLineCase{"icons_with_empty_dir",
                        {"--icons=", "a.dat"},
                        "--icons needs a DIR; see zebdump --help"},
        CommandLineCase{"icons_before_an_option",
                        {"--icons", "--json"},
                        "--icons needs a DIR; see zebdump --help"},
        CommandLineCase{"two_modes",
                        {"--json", "--icons=D"},
                        "only one of --json, --list, --icons, --check; see "
                        "zebdump --help"},
        CommandLineCase{"check_beside_a_mode",
                        {"--check", "--list"},
                        "only one of --json, --list, --icons, --check; see "
                        "zebdump --help"},
        CommandLineCase{"two_files",
                        {"a.dat", "b.dat"},
                        "more than one FILE; see zebdump --help"}),
    case_label<CommandLineCase>);

// One file, the arguments that lead to it, and what zebdump says of it. Where args name no FILE,
// path has to be the default place on drive C:, or the run would not find the file.
struct FileKindCase {
  const char* label;
  std::vector<std::string> args;
  const char* path;  // where the file lies, or - for standard input
  // A plain function pointer, which takes named functions such as three_records and lambdas that
  // capture nothing. The test calls it twice when path is not -, so it has to give the same bytes
  // again.
  std::string (*file)();
  int exit_code;
  std::string error;
  bool windows = false;
};

class ZebdumpFileKindTest : public testing::TestWithParam<FileKindCase> {};

// A dynamic VHD begins with a copy of its footer. resize keeps those bytes in front and adds zeros
// up to 4096, which is enough for the file to be told as an image; there is no file system inside.
std::string dynamic_vhd() {
  std::string bytes = vhd_footer(3, 16 << 20);
  bytes.resize(4096, '\0');
  return bytes;
}

const std::string kIsAnImage = "/disk.vhd is a disk image";
const std::string kShowsTheImage =
    "\nhint: zebdump --drive C=/disk.vhd shows its C:\\_DAT\\DOSMGR.DAT";

// --check prints nothing and tells by its exit code; a file that is no data
// file is told by its kind where that is known, a disk image with how to
// read the data file in it.
TEST_P(ZebdumpFileKindTest, SaysWhatTheFileIs) {
  const FileKindCase& c = GetParam();
  FakeFileSystem fs;
  Host host = dump_host(&fs, c.windows);
  // Made for every case but attached only when path is -. It has to live until the run is over,
  // because host is given just its address.
  PieceFile input(c.file(), std::string::npos);
  if (std::string(c.path) == "-") {
    host.standard_input = &input;
  } else {
    fs.add_file(c.path, c.file());
  }
  DumpResult result = run_zebdump(c.args, host);
  EXPECT_EQ(result.exit_code, c.exit_code);
  // Holds for every row: a refusal prints no table, and the one file that passes is read with
  // --check.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.error, c.error);
}

// The damaged file counts 3 records, which need 492 + 3 * 308 = 1416 bytes, but is cut to 1000,
// and the byte named is where it ends. A path with a blank is quoted in the hint for the shell in
// use, with single quotes for POSIX and double quotes for cmd.
INSTANTIATE_TEST_SUITE_P(
    Files, ZebdumpFileKindTest,
    testing::Values(
        FileKindCase{"check_of_a_sound_file",
                     {"--check", "/x.dat"},
                     "/x.dat",
                     three_records,
                     0,
                     ""},
        FileKindCase{"check_of_a_damaged_file",
                     {"--check"},
                     "/c/_DAT/DOSMGR.DAT",
                     [] { return three_records().substr(0, 1000); },
                     1,
                     "/c/_DAT/DOSMGR.DAT: byte 1000: record count 3 needs "
                     "1416 bytes, the file has 1000"},
        FileKindCase{"image_given",
                     {"/disk.vhd"},
                     "/disk.vhd",
                     dynamic_vhd,
                     1,
                     kIsAnImage + kShowsTheImage},
        FileKindCase{"qcow2_given",
                     {"/disk.qcow2"},
                     "/disk.qcow2",
                     [] {
                       // The length 8 is given because the literal holds NULs; without it the
                       // string would end after 0xFB, before the version number 3.
                       std::string bytes("QFI\xfb\0\0\0\3", 8);
                       bytes.resize(4096, '\0');
                       return bytes;
                     },
                     1,
                     "/disk.qcow2 is a disk image\nhint: zebdump --drive "
                     "C=/disk.qcow2 shows its C:\\_DAT\\DOSMGR.DAT"},
        FileKindCase{"check_of_an_image",
                     {"--check", "/disk.vhd"},
                     "/disk.vhd",
                     dynamic_vhd,
                     1,
                     kIsAnImage + kShowsTheImage},
        FileKindCase{"image_named_with_a_blank",
                     {"/my disk.img"},
                     "/my disk.img",
                     dynamic_vhd,
                     1,
                     "/my disk.img is a disk image\nhint: zebdump --drive "
                     "C='/my disk.img' shows its C:\\_DAT\\DOSMGR.DAT"},
        FileKindCase{"image_named_with_a_blank_in_cmd",
                     {"C:\\my disk.img"},
                     "C:\\my disk.img",
                     dynamic_vhd,
                     1,
                     "C:\\my disk.img is a disk image\nhint: zebdump --drive "
                     "C=\"C:\\my disk.img\" shows its C:\\_DAT\\DOSMGR.DAT",
                     true},
        // Neither names a file that the advice could give.
        FileKindCase{"image_on_standard_input",
                     {"-"},
                     "-",
                     dynamic_vhd,
                     1,
                     "standard input is a disk image"},
        FileKindCase{"image_as_the_drives_data_file",
                     {},
                     "/c/_DAT/DOSMGR.DAT",
                     dynamic_vhd,
                     1,
                     "/c/_DAT/DOSMGR.DAT is a disk image"},
        FileKindCase{"list_given",
                     {"/dosapp.lst"},
                     "/dosapp.lst",
                     [] { return std::string("Editor,1,0,2,ED.EXE\r\n"); },
                     1,
                     "/dosapp.lst is not a data file (it looks like an "
                     "application list)"},
        FileKindCase{"list_saved_as_utf8",
                     {"/dosapp.lst"},
                     "/dosapp.lst",
                     [] {
                       // The literal is broken after \x89 because the d of "diteur" is a
                       // hexadecimal digit and would be read into the escape. 0x1A ends a DOS
                       // text, so the 0x01 behind it does not rule out a list, as the same byte
                       // does in list_with_a_control_byte.
                       return std::string(
                           "\xEF\xBB\xBF\xC3\x89"
                           "diteur,,,,E.EXE\nB,,,,B.EXE\x1a\x01");
                     },
                     1,
                     "/dosapp.lst is not a data file (it looks like an "
                     "application list)"},
        // Text without the list's comma, and the start of a data file, are
        // told what is wrong where, as any damaged file is.
        FileKindCase{"text_that_is_no_list",
                     {"/notes.txt"},
                     "/notes.txt",
                     [] { return std::string("Editor\nCalc\n"); },
                     1,
                     "/notes.txt: byte 12: the file ends inside the 492-byte "
                     "header"},
        FileKindCase{"list_with_a_control_byte",
                     {"/dosapp.lst"},
                     "/dosapp.lst",
                     [] { return std::string("Editor,1,0,2,ED.EXE\x01\n"); },
                     1,
                     "/dosapp.lst: byte 21: the file ends inside the 492-byte "
                     "header"},
        FileKindCase{"begun_data_file",
                     {"/x.dat"},
                     "/x.dat",
                     [] { return std::string("ZEB.DATA", 9); },
                     1,
                     "/x.dat: byte 9: the file ends inside the 492-byte "
                     "header"}),
    case_label<FileKindCase>);

// A single - is a FILE and not an option. The output puts "standard input" where a path would
// stand, and fs.opens stays 0 because the bytes come from the host's stream.
TEST(Zebdump, DashReadsStandardInput) {
  FakeFileSystem fs;
  PieceFile input(three_records(), std::string::npos);
  Host host = dump_host(&fs);
  host.standard_input = &input;
  DumpResult result = run_zebdump({"--json", "-"}, host);
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(
      result.out.rfind("{\"file\": \"standard input\", \"size\": 1416, ", 0),
      0u)
      << result.out;
  EXPECT_EQ(fs.opens, 0);
}

std::map<std::string, std::string> files_in_out(const FakeFileSystem& fs) {
  std::map<std::string, std::string> written;
  for (const auto& [path, contents] : fs.files) {
    // rfind from position 0 can match only there, so this asks whether path begins with /out/.
    // substr(5) then drops those five characters and leaves the name within DIR.
    if (path.rfind("/out/", 0) == 0) written[path.substr(5)] = contents;
  }
  return written;
}

// A file that no parts give back is 1 for --list and --icons alike, and
// makes no DIR.
TEST(Zebdump, TakingApartARefusedFileIs1AndMakesNothing) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--list", "/x.dat"},
        {"--icons", "/out", "/x.dat"}}) {
    std::string bytes = three_records();
    // "ZEB.DATA" and its NUL are bytes 0 to 8, so this is the first byte after them. The converter
    // writes 0x00 there, and neither a list nor an icon file could carry the A.
    bytes[9] = 'A';
    FakeFileSystem fs;
    fs.add_file("/x.dat", bytes);
    DumpResult result = dump(&fs, args);
    EXPECT_EQ(result.exit_code, 1) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.error,
              "/x.dat: byte 9: 0x41 where the converter writes 0x00, so no "
              "conversion gives the file back")
        << args[0];
    // The refusal comes before DIR is made, so it leaves no empty directory behind. bytes and fs
    // are new in each pass, so what --list did cannot show in the check of --icons.
    EXPECT_FALSE(fs.exists("/out")) << args[0];
  }
}

// A dry run checks DIR as the real one does and makes nothing.
TEST(Zebdump, DryRunOfIconsChecksAndMakesNothing) {
  FakeFileSystem fs;
  fs.add_file("/x.dat", data_file_of({app_record("ED.EXE", 1, {0, 199}),
                                      app_record("B.EXE", 1)}));
  DumpResult result = dump(&fs, {"-n", "--icons=/out", "/x.dat"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"dry run: 2 icon files not written to "
                                     "/out"});
  EXPECT_TRUE(files_in_out(fs).empty());
  // files shows only what has contents, so the directory itself is looked for separately: a dry
  // run must not make that either.
  EXPECT_EQ(fs.directories.count("/out"), 0u);

  // Now DIR is not empty, which --icons refuses with 2. The dry run goes before the real one, so
  // it cannot be refused for something the other left there.
  fs.add_file("/out/other", "");
  const DumpResult dry_run = dump(&fs, {"--dry-run", "--icons=/out", "/x.dat"});
  const DumpResult real = dump(&fs, {"--icons=/out", "/x.dat"});
  EXPECT_EQ(dry_run.exit_code, 2);
  EXPECT_EQ(dry_run.error, real.error);
}

}  // namespace
}  // namespace kva2zeb
