/*
 * Checks whole zebdump runs: arguments and a FakeFileSystem go in, and the DumpResult is compared
 * down to the wording and the byte offsets in its messages. Besides command lines and file kinds
 * it covers the size limits, the JSON text, and the taking apart of a data file into a list and
 * icon files. For that last part app, file_of and three_with build data files with chosen faults
 * or icons. The rule behind those tests is that --list and --icons together must give the same
 * file back, so both refuse a file when either half would lose something.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "dos/code_page_437.h"
#include "formats/data_file.h"
#include "run/command_line.h"
#include "testing/fake_environment.h"
#include "testing/fake_file_system.h"
#include "testing/fat_tools.h"
#include "testing/piece_file.h"
#include "testing/sample_data_files.h"
#include "testing/test_support.h"
#include "testing/version_text.h"
#include "zebdump/zebdump_run.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The records of a data file that have an icon.
std::size_t decoded_icons(const std::string& bytes) {
  DataFile header;
  std::string err;
  // A fatal ASSERT cannot stand here, because it returns without a value and the function has to
  // return the count. A failed decode still fails the calling test and shows err.
  EXPECT_TRUE(decode_data_file(bytes, &header, &err)) << err;
  std::size_t icons = 0;
  // Adds the flag itself, so the sum counts icons as long as the flag is 0 or 1.
  for (const DataRecord& record : header.slots) icons += record.has_icon;
  return icons;
}

// A host of fs with drive C: at /c; cmd's, which takes /? for the help,
// with windows.
Host dump_host(FakeFileSystem* fs, bool windows = false) {
  // Kept for the whole program run, as the Host handed back is made from its address and is used
  // after this function has returned.
  static const FakeEnvironment env = fake_environment_c();
  Host host = fake_host(fs, &env);
  host.shell = windows ? Shell::kCmd : Shell::kPosix;
  return host;
}

DumpResult dump(FakeFileSystem* fs, std::vector<std::string> args) {
  return run_zebdump(args, dump_host(fs));
}

// zebdump reads one byte more than the longest data file, so that a longer
// file is told apart from one of exactly that length.
TEST(Zebdump, DamagedFileIs1AndSaysWhatIsWrongWhere) {
  // 37452 is the longest data file, 492 + 120 * 308. At that size the message can give the exact
  // length; at 37453 the extra byte only shows that there is more, hence "more than 37452 bytes".
  const std::pair<std::size_t, const char*> sizes[] = {
      {37452, "37452"}, {37453, "more than 37452 bytes"}};
  for (const auto& [size, told] : sizes) {
    std::string bytes = three_records();
    // resize adds NULs behind the third record and leaves the record count at 3. The file should
    // therefore end at 492 + 3 * 308 = 1416, and that is the offset the message names.
    bytes.resize(size);
    FakeFileSystem fs;
    fs.add_file("/x.dat", bytes);
    DumpResult result = dump(&fs, {"/x.dat"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.error,
              std::string("/x.dat: byte 1416: record count 3 needs 1416 "
                          "bytes, the file has ") +
                  told);
  }
}

// 120 records fill the file to 492 + 120 * 308 = 37452 bytes, the limit itself, which must still
// pass. A reader that stopped a byte early would fail here and not in the test above, where the
// files are refused at either size.
TEST(Zebdump, ReadsTheLongestFileWhole) {
  FakeFileSystem fs;
  DataFile header;
  header.slots.resize(120);
  for (DataRecord& r : header.slots) r.name = "App";
  fs.add_file("/x.dat", encode_data_file(header));
  DumpResult result = dump(&fs, {"/x.dat"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "/x.dat: 120 records, 37452 bytes");
}

// Exit code 2 keeps a file that was not opened apart from one that was read and failed a check,
// which gives 1.
TEST(Zebdump, UnopenableFileIs2) {
  FakeFileSystem fs;
  DumpResult result = dump(&fs, {"/missing.dat"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.error, "cannot open /missing.dat");
}

// The file lies on the host as DOSMGR.DAT while the program asks for dosmgr.dat, so this also
// covers the search without regard to case. The heading shows the path as the host spells it.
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
  // Only the directory is there. The path in the message is resolved as far as it exists, /c/_DAT
  // in the host's case, and the rest is given as asked for, dosmgr.dat.
  FakeFileSystem fs;
  fs.add_directory("/c/_DAT");
  DumpResult result = dump(&fs, {});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.error,
            "c:\\_dat\\dosmgr.dat: /c/_DAT/dosmgr.dat does not exist\n"
            "hint: KVA2ZEB_DRIVE_C is set to /c; to use another directory or "
            "disk image as drive C:, set it to that one\n"
            "hint: name another data file instead: zebdump FILE");
  // The environment still sets drive C: to /c, so this also shows that the option wins. The hint
  // follows the source of the drive: it tells the user to change --drive here and the variable
  // above.
  fs.add_directory("/d");
  EXPECT_EQ(dump(&fs, {"-dC=/d"}).error,
            "c:\\_dat\\dosmgr.dat: /d/_dat/dosmgr.dat does not exist\n"
            "hint: drive C: is /d (--drive); to use another directory or disk "
            "image as drive C:, change --drive C=\n"
            "hint: name another data file instead: zebdump FILE");
}

TEST(Zebdump, VerboseSaysWhatItReadAndChecked) {
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", three_records());
  DumpResult result = dump(&fs, {"--verbose"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{
                "drive C: is /c (KVA2ZEB_DRIVE_C)",
                "read /c/_DAT/DOSMGR.DAT: 1416 bytes; checked its header, "
                "record count and length, and each record's texts and icon "
                "flag: 3 records, " +
                    std::to_string(decoded_icons(three_records())) +
                    " icons"}));
  // What --verbose adds must stay out of the output, or a table sent to a file would change with
  // the option.
  EXPECT_EQ(result.out, dump(&fs, {}).out);
}

// Both hosts' help fits a terminal of 80 columns.
TEST(Zebdump, HelpFitsEightyColumns) {
  for (bool windows : {false, true}) {
    FakeFileSystem fs;
    const std::string help =
        run_zebdump({"--help"}, dump_host(&fs, windows)).out;
    std::size_t start = 0;
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = help.substr(start, end - start);
      // Characters are counted and not bytes: the help holds a u umlaut of two bytes and a smiling
      // face of three, which take one column each.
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
  // remove moves the kept characters forward and erase cuts off the rest. This must be done first,
  // as the search below looks for a line that ends in a bare LF.
  help.erase(std::remove(help.begin(), help.end(), '\r'), help.end());
  if (!windows) return help;
  const std::string posix = "  -h, -?, --help   this help\n";
  // find has to succeed, since replace at npos throws. So whoever rewords the help line in
  // kPosixHelp must reword posix along with it.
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

// One row of the table: arguments without the program's name, and the single outcome expected of
// them.
struct CommandLineCase {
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
  // A separate file system for the run that gives the expected help, which keeps the counters of
  // fs to the run under test.
  FakeFileSystem other;
  const std::string help =
      run_zebdump({"--help"}, dump_host(&other, c.windows)).out;
  // For help and version even a mistake beside them leaves error empty, as in --bad -h -x. The
  // other rows expect the message in error and no partial output.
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

// The rows with -- show that the same word changes its meaning: --help after it is a FILE that
// cannot be opened. Modes are counted before a file is looked for, so --check --list is refused
// without one. --partition=D=1 is split at its first =, which leaves D=1 as the value, and the
// message repeats it in the form with a blank.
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
        CommandLineCase{"ambiguous", {"--ver"},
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

// A row gives the bytes of a file, the place to put it and the arguments that should reach it. An
// empty args means the default data file, so path must then be /c/_DAT/DOSMGR.DAT.
struct FileKindCase {
  const char* label;
  std::vector<std::string> args;
  const char* path;  // where the file lies, or - for standard input
  std::string (*file)();
  int exit_code;
  std::string error;
  bool windows = false;
};

class ZebdumpFileKindTest : public testing::TestWithParam<FileKindCase> {};

// Only the start of a dynamic VHD, whose first bytes repeat its footer, filled up with zeros to
// 4096. The disk size handed over, 16 << 20, is 16 MiB and has nothing to do with the length of
// these bytes.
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
  PieceFile input(c.file(), std::string::npos);
  // The string on the left makes this a comparison of text; == on two char pointers would compare
  // addresses.
  if (std::string(c.path) == "-") {
    host.standard_input = &input;
  } else {
    fs.add_file(c.path, c.file());
  }
  DumpResult result = run_zebdump(c.args, host);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.error, c.error);
}

// A comma is what makes text look like a list. "Editor\nCalc\n" has none, so it is judged as a
// data file and found to end at byte 7 + 5 = 12, inside the header of 492. The list with 0x01
// before its line end is 21 bytes long and is judged the same way.
INSTANTIATE_TEST_SUITE_P(
    Files, ZebdumpFileKindTest,
    testing::Values(
        FileKindCase{"check_of_a_sound_file", {"--check", "/x.dat"}, "/x.dat",
                     three_records, 0, ""},
        FileKindCase{"check_of_a_damaged_file",
                     {"--check"},
                     "/c/_DAT/DOSMGR.DAT",
                     [] { return three_records().substr(0, 1000); },
                     1,
                     "/c/_DAT/DOSMGR.DAT: byte 1000: record count 3 needs "
                     "1416 bytes, the file has 1000"},
        FileKindCase{"image_given", {"/disk.vhd"}, "/disk.vhd", dynamic_vhd, 1,
                     kIsAnImage + kShowsTheImage},
        FileKindCase{"check_of_an_image", {"--check", "/disk.vhd"},
                     "/disk.vhd", dynamic_vhd, 1, kIsAnImage + kShowsTheImage},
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
        FileKindCase{"image_on_standard_input", {"-"}, "-", dynamic_vhd, 1,
                     "standard input is a disk image"},
        FileKindCase{"image_as_the_drives_data_file", {}, "/c/_DAT/DOSMGR.DAT",
                     dynamic_vhd, 1, "/c/_DAT/DOSMGR.DAT is a disk image"},
        FileKindCase{"list_given", {"/dosapp.lst"}, "/dosapp.lst",
                     [] { return std::string("Editor,1,0,2,ED.EXE\r\n"); },
                     1,
                     "/dosapp.lst is not a data file (it looks like an "
                     "application list)"},
        FileKindCase{"list_saved_as_utf8", {"/dosapp.lst"}, "/dosapp.lst",
                     [] {
                       // Two literals, since \x89 followed by d would be read as one longer
                       // escape. The bytes open with the UTF-8 mark and close with 0x1A, DOS's end
                       // of text, and one byte behind it that must not count.
                       return std::string(
                           "\xEF\xBB\xBF\xC3\x89"
                           "diteur,,,,E.EXE\nB,,,,B.EXE\x1a\x01");
                     },
                     1,
                     "/dosapp.lst is not a data file (it looks like an "
                     "application list)"},
        // Text without the list's comma, and the start of a data file, are
        // told what is wrong where, as any damaged file is.
        FileKindCase{"text_that_is_no_list", {"/notes.txt"}, "/notes.txt",
                     [] { return std::string("Editor\nCalc\n"); }, 1,
                     "/notes.txt: byte 12: the file ends inside the 492-byte "
                     "header"},
        FileKindCase{"list_with_a_control_byte", {"/dosapp.lst"},
                     "/dosapp.lst",
                     [] { return std::string("Editor,1,0,2,ED.EXE\x01\n"); },
                     1,
                     "/dosapp.lst: byte 21: the file ends inside the 492-byte "
                     "header"},
        FileKindCase{"begun_data_file", {"/x.dat"}, "/x.dat",
                     [] { return std::string("ZEB.DATA", 9); }, 1,
                     "/x.dat: byte 9: the file ends inside the 492-byte "
                     "header"}),
    case_label<FileKindCase>);

TEST(Zebdump, DashReadsStandardInput) {
  FakeFileSystem fs;
  PieceFile input(three_records(), std::string::npos);
  Host host = dump_host(&fs);
  host.standard_input = &input;
  DumpResult result = run_zebdump({"--json", "-"}, host);
  EXPECT_EQ(result.exit_code, 0) << result.error;
  // A match at position 0 means that the output begins with this text. The size is that of three
  // records, so the stream was read to its end.
  EXPECT_EQ(
      result.out.rfind("{\"file\": \"standard input\", \"size\": 1416, ", 0),
      0u)
      << result.out;
  EXPECT_EQ(fs.opens, 0);
}

TEST(Zebdump, JsonShowsCodePage437AndValidUtf8) {
  FakeFileSystem fs;
  // A host name in UTF-8 (U+00DC) and a byte that is no UTF-8.
  fs.add_file("/Spiele \xc3\x9c\xff/x.dat", awkward_record());
  // The host path and the DOS texts take different ways to UTF-8. In the path, valid UTF-8 stays
  // as it is and the lone 0xFF becomes U+FFFD, the bytes EF BF BD.
  DumpResult result = dump(&fs, {"--json", "/Spiele \xc3\x9c\xff/x.dat"});
  EXPECT_EQ(result.exit_code, 0);
  // DOS bytes go through code page 437, where even control codes have a picture: a tab shows as a
  // circle, an escape as a left arrow and 0xFF as a no-break space. Quotes and backslashes are
  // escaped for JSON after that. The icon is 200 bytes, so 400 hexadecimal digits, "ab" and 398
  // zeros, and it is shown although has_icon is 0.
  EXPECT_EQ(result.out,
            "{\"file\": \"/Spiele \xc3\x9c\xef\xbf\xbd/x.dat\", \"size\": 800, "
            "\"count\": 1, \"records\": [\n"
            "  {\"index\": 0, \"name\": \"Tab\xe2\x97\x8bhere \\\"q\\\" "
            "\xc3\xbc\", \"flag1\": \"1\", \"flag2\": \"\", "
            "\"flag3\": \"\xc2\xa0\", "
            "\"path\": \"C:\\\\\xce\x98T\xe2\x95\x94.EXE\", "
            "\"tail\": \"\xe2\x86\x90[2J\xe2\x8c\x82\", \"has_icon\": 0, "
            "\"icon\": \"ab" +
                std::string(398, '0') + "\"}\n]}\n");
}

// A record of a program path whose icon holds 1 at the given offsets.
DataRecord app(std::string path, std::uint8_t has_icon,
               std::vector<std::size_t> ones = {}) {
  // The name is always "App", so that a refusal in these tests comes from the path or the icon.
  // has_icon is set apart from the icon's bytes, which makes it possible to build records whose
  // flag and bytes disagree.
  DataRecord r;
  r.name = "App";
  r.path = std::move(path);
  r.has_icon = has_icon;
  // Offsets must lie in 0 to 199, as an icon has 200 bytes. Bytes that are not named keep the
  // record's initial 0, so app("ZERO.EXE", 1) has a whole icon of zeros.
  for (std::size_t at : ones) r.icon[at] = 1;
  return r;
}

std::string file_of(std::vector<DataRecord> records) {
  // Record i of the argument becomes record i of the file, and those numbers, counted from 0, are
  // the ones in the messages.
  DataFile header;
  header.slots = std::move(records);
  return encode_data_file(header);
}

std::string three_with(std::size_t offset, char byte) {
  // Changes one byte of a sound file of 1416 bytes, so offset must be below that. Nothing else is
  // adjusted, and a refusal can thus be put down to this byte.
  std::string bytes = three_records();
  bytes[offset] = byte;
  return bytes;
}

// message leaves out the path; the test puts "/x.dat: " in front of it.
struct RefusalCase {
  const char* label;
  std::string (*file)();
  const char* message;
};

class TakeApartRefusalTest : public testing::TestWithParam<RefusalCase> {};

// The list and the icons give a file back only together, so each refuses
// what the pair cannot give back.
TEST_P(TakeApartRefusalTest, BothPartsRefuse) {
  const RefusalCase& c = GetParam();
  // The first list spells out its type so that the loop can deduce what it runs over, and the
  // second is then converted to it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--list", "/x.dat"},
        {"--icons", "/out", "/x.dat"}}) {
    FakeFileSystem fs;
    fs.add_file("/x.dat", c.file());
    DumpResult result = dump(&fs, args);
    EXPECT_EQ(result.exit_code, 1) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.error, std::string("/x.dat: ") + c.message) << args[0];
    // DIR must not be made for a file that is refused. For --list this holds anyway, as it is
    // given no DIR.
    EXPECT_FALSE(fs.exists("/out")) << args[0];
  }
}

// Record i starts at 492 + i * 308. So 492 + 308 + 20 + 30 is offset 50 of record 1, byte 850, and
// 492 + 2 * 308 + 105 is offset 105 of record 2, byte 1213. These bytes have no place in a list
// line or an icon file, and a conversion would put 0x00 there.
INSTANTIATE_TEST_SUITE_P(
    Refusals, TakeApartRefusalTest,
    testing::Values(
        RefusalCase{"byte_after_the_magic", [] { return three_with(9, 'A'); },
                    "byte 9: 0x41 where the converter writes 0x00, so no "
                    "conversion gives the file back"},
        RefusalCase{"last_slot_byte", [] { return three_with(491, '\x01'); },
                    "byte 491: 0x01 where the converter writes 0x00, so no "
                    "conversion gives the file back"},
        RefusalCase{"byte_after_a_nul",
                    [] { return three_with(492 + 308 + 20 + 30, 'x'); },
                    "byte 850: 0x78 where the converter writes 0x00, so no "
                    "conversion gives the file back"},
        RefusalCase{"record_byte_101",
                    [] { return three_with(492 + 101, '\x80'); },
                    "byte 593: 0x80 where the converter writes 0x00, so no "
                    "conversion gives the file back"},
        RefusalCase{"record_byte_105",
                    [] { return three_with(492 + 2 * 308 + 105, 'f'); },
                    "byte 1213: 0x66 where the converter writes 0x00, so no "
                    "conversion gives the file back"},
        RefusalCase{"comma_in_name",
                    [] {
                      // Record 0 is sound, so the message has to name record 1. A comma separates
                      // the fields of a list line, and one inside the name would end the field
                      // early.
                      std::vector<DataRecord> records(2);
                      records[0].name = "Fine";
                      records[1].name = "A,B";
                      return file_of(records);
                    },
                    "record 1: name holds a comma, so no list line gives it"},
        RefusalCase{"utf8_mark_opening_the_first_name",
                    [] {
                      // The name is the first field of a line, so the list would begin with EF BB
                      // BF, which would pass for the mark of a UTF-8 text and not for part of the
                      // name. This concerns the first record, as only its name opens the list.
                      std::vector<DataRecord> records(1);
                      records[0].name = "\xEF\xBB\xBFt";
                      return file_of(records);
                    },
                    "record 0: name begins with the UTF-8 byte order mark, "
                    "so no list line gives it"},
        RefusalCase{"part_of_an_icon_up_to_its_last_byte",
                    [] {
                      // An icon with has_icon 0 is given back by a file cut off after its last
                      // byte that is not 0. With byte 199 set that file would have the full 200
                      // bytes and count as a whole icon, so the flag could not come back as 0.
                      return file_of({app("ED.EXE", 0, {0, 199})});
                    },
                    "record 0: has_icon is 0 but the icon's 200th byte is "
                    "not 0, so no icon file gives it"},
        RefusalCase{"one_name_two_whole_icons",
                    [] {
                      return file_of({app("C:\\A\\ED.EXE", 1),
                                      app("C:\\B\\ED.COM", 1, {5})});
                    },
                    "records 0 and 1 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{"one_name_a_whole_icon_and_none",
                    [] {
                      // The icon's file name is the program's without drive, directory and
                      // extension, so ED.EXE and X:ED both need ED.icn. Record 0 has a name of its
                      // own and shows that the numbers are those of the clashing pair. A whole
                      // icon of zeros differs from no icon by its flag.
                      return file_of(
                          {app("OK.EXE", 0), app("ED.EXE", 1), app("X:ED", 0)});
                    },
                    "records 1 and 2 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{"one_name_part_of_an_icon_and_none",
                    [] {
                      return file_of({app("ED.EXE", 0, {3}), app("ED.COM", 0)});
                    },
                    "records 0 and 1 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{
            "one_name_the_same_bytes_whole_and_not",
            [] {
              // The icon bytes are equal and only has_icon differs. That is still a clash, as one
              // file is either 200 bytes long or shorter.
              return file_of({app("ED.EXE", 1, {3}), app("ED.COM", 0, {3})});
            },
            "records 0 and 1 both need ED.icn but hold different "
            "icons"},
        RefusalCase{"names_that_differ_in_case",
                    [] {
                      // DOS takes ED.icn and eD.icn for one name, so the records are compared
                      // although their spelling differs, and the message gives both.
                      return file_of(
                          {app("C:\\A\\ED.EXE", 1), app("c:\\b\\eD.com", 0)});
                    },
                    "records 0 and 1 need ED.icn and eD.icn, one file to "
                    "DOS, but hold different icons"},
        // A host that names files in bytes writes record 0's icon as
        // MEN\xE2\x8C\x90.icn, which is what it tries for record 1 after
        // MEN\xA9.icn: the UTF-8 form of 0xA9 in code page 437.
        RefusalCase{"a_name_as_the_utf8_of_another",
                    [] {
                      // The message shows names in code page 437, so the three bytes E2 8C 90 of
                      // record 0 appear as three characters, and the single 0xA9 of record 1 as
                      // one whose UTF-8 form is again E2 8C 90.
                      return file_of({app("C:\\MEN\xe2\x8c\x90.EXE", 0, {3}),
                                      app("C:\\GAMES\\MEN\xa9.BAT", 0)});
                    },
                    "records 0 and 1 need MEN\xce\x93\xc3\xae\xc3\x89.icn "
                    "and MEN\xe2\x8c\x90.icn, which a host directory can "
                    "answer with one file, but hold different icons"},
        // 0x81 and 0x9A are u umlaut in either case.
        RefusalCase{"names_that_differ_in_case_to_windows",
                    [] {
                      // Record 1 has no icon and lies between the two, so the message must say 0
                      // and 2. Record 2 has has_icon 0 but one byte set, and part of an icon needs
                      // a file as a whole one does.
                      return file_of({app("MEN\x81.EXE", 1), app("NONE.EXE", 0),
                                      app("MEN\x9a", 0, {3})});
                    },
                    "records 0 and 2 need MEN\xc3\xbc.icn and MEN\xc3\x9c.icn, "
                    "one file name to Windows, but both have an icon"}),
    case_label<RefusalCase>);

std::map<std::string, std::string> files_in_out(const FakeFileSystem& fs) {
  std::map<std::string, std::string> written;
  for (const auto& [path, contents] : fs.files) {
    // True only for paths that begin with /out/, since rfind may not look beyond position 0. The
    // five characters are then cut off, so the keys are names within DIR.
    if (path.rfind("/out/", 0) == 0) written[path.substr(5)] = contents;
  }
  return written;
}

// Every icon, whole or not, goes into the one file from which the icon
// loader gives it to each of its records, whatever case their names use.
// Names that only some hosts take for one keep a file each, and of names
// that Windows takes for one, one may have an icon.
TEST(Zebdump, IconsGiveEachIconBack) {
  // Ten records give six files. ED.EXE and Ed.com hold the same icon and share ED.icn, spelled as
  // in the first of them; the two NONE records have no icon and get no file. MEN\xa9 and
  // MEN\xe2\x8c\x90 may share a file on some hosts, which does no harm as their icons are equal.
  // ONE\x9a has no icon, so ONE\x81 may have one.
  FakeFileSystem fs;
  fs.add_file(
      "/x.dat",
      file_of({app("C:\\A\\ED.EXE", 1, {0, 199}),
               app("c:\\b\\Ed.com", 1, {0, 199}), app("PART.EXE", 0, {0, 5}),
               app("ZERO.EXE", 1), app("NONE.EXE", 0), app("D:NONE", 0),
               app("MEN\xa9.EXE", 1, {0, 199}),
               app("MEN\xe2\x8c\x90.COM", 1, {0, 199}), app("ONE\x81.EXE", 1),
               app("ONE\x9a.EXE", 0)}));
  DumpResult result = dump(&fs, {"--icons=/out", "/x.dat"});
  ASSERT_EQ(result.exit_code, 0) << result.error;
  // The icon of the records built with {0, 199}: 200 bytes with the first and the last set, so a
  // file cut short or shifted by one would differ.
  std::string ed(200, '\0');
  ed.front() = ed.back() = 1;
  // Comparing whole maps also fails on a file too many. PART.icn ends after offset 5, the last
  // byte set, and so has 6 bytes, where ZERO.icn keeps all 200 because has_icon is 1. The length 6
  // is given since the literal holds NULs.
  EXPECT_EQ(files_in_out(fs), (std::map<std::string, std::string>{
                                  {"ED.icn", ed},
                                  {"MEN\xa9.icn", ed},
                                  {"MEN\xe2\x8c\x90.icn", ed},
                                  {"ONE\x81.icn", std::string(200, '\0')},
                                  {"PART.icn", std::string("\1\0\0\0\0\1", 6)},
                                  {"ZERO.icn", std::string(200, '\0')}}));
}

// A dry run checks DIR as the real one does and makes nothing.
TEST(Zebdump, DryRunOfIconsChecksAndMakesNothing) {
  FakeFileSystem fs;
  // B.EXE has an icon of zeros, but its flag is 1, so it counts as a file and the dry run must
  // report 2.
  fs.add_file("/x.dat", file_of({app("ED.EXE", 1, {0, 199}), app("B.EXE", 1)}));
  DumpResult result = dump(&fs, {"-n", "--icons=/out", "/x.dat"});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"dry run: 2 icon files not written to "
                                     "/out"});
  EXPECT_TRUE(files_in_out(fs).empty());
  // The directory is looked up apart from the files, as an empty /out would not show among them.
  EXPECT_EQ(fs.directories.count("/out"), 0u);

  // A file in DIR makes --icons refuse. The two errors are compared with each other and not with a
  // fixed text, so the dry run has to fail for the same reason as the real one.
  fs.add_file("/out/other", "");
  const DumpResult dry_run = dump(&fs, {"--dry-run", "--icons=/out", "/x.dat"});
  const DumpResult real = dump(&fs, {"--icons=/out", "/x.dat"});
  EXPECT_EQ(dry_run.exit_code, 2);
  EXPECT_EQ(dry_run.error, real.error);
}

// A host that names files in Unicode finds an icon by the code page 437
// characters of its name, and cannot name some.
TEST(Zebdump, IconsOnAUnicodeHost) {
  FakeFileSystem fs;
  // Switches the fake to a host with Unicode file names. The same record that gives a file named
  // with the raw byte 0xA9 in IconsGiveEachIconBack now gives one named with the character, E2 8C
  // 90 in UTF-8.
  fs.windows_names = true;
  fs.add_file("/x.dat", file_of({app("MEN\xa9.EXE", 1)}));
  DumpResult result = dump(&fs, {"--icons", "/out", "/x.dat"});
  ASSERT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(files_in_out(fs),
            (std::map<std::string, std::string>{
                {"MEN\xe2\x8c\x90.icn", std::string(200, '\0')}}));

  // A colon after a drive letter is dropped with the drive, as in D:NONE, but the one in
  // C:\A:B.EXE stands behind the directory and belongs to the name. 0x01 has a picture in code
  // page 437, which the message shows, yet it stays a control character to the host.
  for (auto [path, reason] :
       {std::pair<std::string, std::string>{
            "C:\\A:B.EXE",
            "A:B.icn in /new: a Windows file name cannot hold :"},
        {"\x01.EXE",
         "\xe2\x98\xba.icn in /new: a Windows file name cannot hold the "
         "control character 0x01"}}) {
    // OK.EXE comes first and its icon could be written. That /new does not exist afterwards shows
    // that one name the host cannot take leaves nothing behind, OK.icn included.
    fs.add_file("/y.dat", file_of({app("OK.EXE", 1), app(path, 1)}));
    result = dump(&fs, {"--icons", "/new", "/y.dat"});
    // 2 and not 1: the data file itself is sound, and it is the host that cannot hold the icon's
    // name.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.error, "cannot create the icon file " + reason);
    EXPECT_FALSE(fs.exists("/new"));
  }
}

}  // namespace
}  // namespace kva2zeb
