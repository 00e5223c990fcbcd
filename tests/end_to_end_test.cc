// Runs the real program in a temporary drive C: tree and checks its exact
// output, exit code and files.
#include "testing/end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/host_console.h"
#include "testing/fat_tools.h"
#include "testing/test_support.h"
#include "testing/version_text.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;
using namespace std::string_literals;

namespace fs = std::filesystem;

// Pins the whole layout of the data file at once: the expected bytes are put together field by
// field and compared as one string, so a shift of a single byte fails the test. With two records
// the file is 12 + 480 + 2 * 308 = 1108 bytes long.
TEST_F(EndToEndTest, ConvertsTwoApplicationsByteForByte) {
  // The four lines differ on purpose: one with flags and a tail, one with empty flags and no tail,
  // an empty one that ends the list, and one behind it that must not turn up in the output, the
  // count or the data. The CR before the line end must not reach the stored path.
  write("_dat/dosapp.lst",
        "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r\n"
        "Calc,,,,CALC.COM\r\n"
        "\r\n"
        "Never,1,1,1,NEVER.EXE\r\n");
  Outcome result = run({"C:\\ICONS"});
  // The name stands right-aligned in 16 columns, so Editor gets 10 blanks of padding after the one
  // that follows '>'. The path is shown without its tail /N and is followed by seven blanks. A
  // line end opens each progress line and none closes the last one.
  EXPECT_EQ(result.out,
            with_host_line_ends("\nConverting...0 >           Editor, "
                                "C:\\TOOLS\\EDITOR.EXE       "
                                "\nConverting...1 >             Calc, "
                                "CALC.COM       "));
  EXPECT_EQ(result.err,
            "kva2zeb: c:\\_dat\\dosapp.lst:3: warning: empty line ends the "
            "list; 1 line after it is not read\n"
            "kva2zeb: 2 of 2 applications have no icon (2 missing)\n"
            "kva2zeb: hint: kva2zeb -v names them\n");
  EXPECT_EQ(result.exit_code, 0);

  // Fields are appended, so the order of these statements is the order in the file. An offset
  // given beside a field is counted from the start of its record, not of the file.
  std::string expected;
  field(&expected, "ZEB.DATA", 10);        // magic, NUL, byte 9 zero
  // The length is passed because the second byte is NUL: built from a plain C string, the count
  // would be one byte long and everything after it would move forward by one.
  expected += std::string("\x02\x00", 2);  // count 2, little-endian
  // With these slots the part before the records is 10 + 2 + 480 = 492 bytes long. That is the
  // offset at which record 0 starts and from which icon_of counts.
  field(&expected, "", 480);               // slots, zero in the file
  // Record 0.
  field(&expected, "Editor", 20);                 // name
  field(&expected, "C:\\TOOLS\\EDITOR.EXE", 40);  // path
  // The blank that parts path and tail in the list is stored in neither field. The tail starts at
  // offset 20 + 40 = 60 of the record and ends the text part at offset 100.
  field(&expected, "/N", 40);                     // tail
  // The flags are stored in another order than the list gives them: the list's 1,0,2 becomes '2'
  // at 100, '1' at 104 and '0' at 106.
  expected += '2';                                // 100: flag3
  field(&expected, "", 3);                        // 101-103
  expected += '1';                                // 104: flag1
  expected += '\0';                               // 105
  // A flag is kept as the character from the list, here the digit '0' (0x30), whereas has_icon
  // behind it is a number, here a zero byte. Mixing up the two kinds of zero fails the comparison.
  expected += '0';                                // 106: flag2
  expected += '\0';                               // 107: has_icon
  // A record without an icon still has its 200 icon bytes, filled with zeros, so that records stay
  // 308 bytes long and record i can be found by multiplication.
  field(&expected, "", 200);                      // icon
  // Record 1: empty flags are 0.
  field(&expected, "Calc", 20);      // name
  field(&expected, "CALC.COM", 40);  // path
  field(&expected, "", 40);          // tail
  // One field of 8 zero bytes covers offsets 100 to 107. An empty flag is thus a NUL byte and not
  // the digit that record 0 holds at 106.
  field(&expected, "", 8);           // flags, has_icon
  field(&expected, "", 200);         // icon
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), expected);
  // The exact set of names shows that the run made the data file in lower case beside the
  // lower-case list and left no temporary file behind.
  EXPECT_EQ(names_in(drive_c_ / "_dat"),
            (std::set<std::string>{"dosapp.lst", "dosmgr.dat"}));
}

// The has_icon byte and the icon of record i in a data file.
std::pair<int, std::string> icon_of(const std::string& data, std::size_t i) {
  // The 492 bytes of header and slots come first, then records of 308 bytes. Record 1 starts at
  // 492 + 308 = 800, so its has_icon byte is at 907 and its icon fills 908 to 1107.
  const std::size_t record = 492 + i * 308;
  // The call of at throws when the file is too short to hold the record, for example when it still
  // has its old contents, so the test fails there instead of comparing bytes that do not exist.
  return {data.at(record + 107), data.substr(record + 108, 200)};
}

// A command line against a tree whose data file holds icons: what the run
// prints and whether it replaced the data file.
const char* const kEditorList = "Editor,1,0,2,EDITOR.EXE\n";

// One row of the table below. The label becomes the end of the test's name through case_label, and
// GoogleTest wants such names unique and made of letters, digits and underscores. The members with
// defaults stand last, so that a row that needs neither another list nor another directory ends at
// icon_from.
struct CommandLineCase {
  const char* label;
  std::vector<std::string> args;
  int exit_code;
  std::string out;        // LF line ends; "help" for the help text's first line
  std::string err;        // host paths with slashes, CWD for drive C:'s
  const char* icon_from;  // the directory of the new file's icon, or null
                          // for a data file left as it was
  std::string list = kEditorList;
  const char* also_made = nullptr;  // a directory of drive C: besides
};

// Joins the temporary tree of the fixture with the rows of the table. GoogleTest makes a new
// fixture object for each row, so one row never sees the files of another.
class CommandLineTest : public EndToEndTest,
                        public testing::WithParamInterface<CommandLineCase> {};

const char* const kEditorProgress =
    "\nConverting...0 >           Editor, EDITOR.EXE       ";
// A path quoted as the host's shell takes it whole.
std::string quoted(const std::string& path) {
  // In a POSIX shell single quotes keep backslashes as they are, while cmd knows only double
  // quotes as quotes. The expected hints have to show the form that fits the host.
  return kWindowsHost ? "\"" + path + "\"" : "'" + path + "'";
}

// Starts with a semicolon because it continues the line that says the data file was not replaced.
// The path in it is written with slashes; the test passes it through native before it compares.
const char* const kNotChecked =
    "; not checked: whether ./_dat/ takes a new file and its disk has room "
    "for it, which only the write tells\n";
// Opens with a line end because it follows a message whose own line is still open, and closes
// itself with one. A row that ends in it must therefore not add a line end in front or behind.
const char* const kNoDirectory =
    "\nkva2zeb: hint: to convert without icons, name an empty directory\n";
// CWD is a placeholder: the directory differs from run to run, so the test puts the canonical path
// of the drive C: tree in its place.
const char* const kCurrentDirectoryIsC =
    "kva2zeb: drive C: is the current directory, CWD (KVA2ZEB_DRIVE_C is not "
    "set)\n";

// Lays out the same tree for each row, runs the program once and compares output, messages, exit
// code and data file. The old data file is a text that no conversion writes, so finding it
// unchanged proves that the run did not replace it, and an icon in it proves from which directory
// a conversion read.
TEST_P(CommandLineTest, OptionsNeverConvertAndMissingIconsRefuse) {
  const CommandLineCase& c = GetParam();
  write("_dat/dosapp.lst", c.list);
  write("_dat/dosmgr.dat", "old data with icons");
  // A plain file for the row that gives a file as its icon directory. That row asks for
  // C:\IconFile, so it also checks that the name is found in another case and is then shown as the
  // host spells it.
  write("ICONFILE", "a file");
  // On a host that finds names in any case, _Dat is the _dat that is already there and
  // create_directories does nothing. Elsewhere the tree then holds two directories that DOS cannot
  // tell apart, which the row expects to be refused.
  if (c.also_made != nullptr) fs::create_directories(drive_c_ / c.also_made);
  fs::create_directories(drive_c_ / "EMPTY");
  // The icon in each directory is 200 copies of the second character of the directory's name: 'C'
  // for ICONS, 'I' for -ICONS and 'ICONS' in quotes, '-' for --HELP. A run that drops the dash or
  // the quotes and reads plain ICONS therefore leaves other bytes in the data file than the row
  // expects.
  for (const char* dir : {"ICONS", "-ICONS", "--HELP", "'ICONS'"}) {
    write(std::string(dir) + "/EDITOR.icn", std::string(200, dir[1]));
  }
  Outcome result = run(c.args);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  // Only the start of the help text is pinned: rfind with position 0 can match nowhere but at the
  // beginning, so a result of 0 means that the output starts with these lines. The rest of the
  // text may change without failing the rows.
  if (c.out == "help") {
    EXPECT_EQ(
        result.out.rfind(
            with_host_line_ends(
                "usage: kva2zeb [-v] [-n] [-d LETTER=PATH]... "
                "[--partition LETTER=N]...\n"
                "               [--dosbox-conf FILE]... [--] ICON_PATH\n"),
            0),
        0u)
        << result.out;
  } else {
    EXPECT_EQ(result.out, with_host_line_ends(c.out));
  }
  // The slashes of the expected messages are turned into the host's form first and CWD is filled
  // in afterwards, as the canonical path already comes in the host's own form.
  std::string err = native(c.err);
  // A loop, because a message may name the directory more than once. Each round replaces one CWD,
  // and the loop ends when find returns npos.
  for (std::size_t at; (at = err.find("CWD")) != std::string::npos;) {
    err.replace(at, 3, fs::canonical(drive_c_).u8string());
  }
  EXPECT_EQ(result.err, err);
  const std::string data = read(drive_c_ / "_dat/dosmgr.dat");
  // Three outcomes are told apart: null means that the old file must still be there, EMPTY that
  // the conversion ran but found no icon, and another name that the icon came from that directory.
  if (c.icon_from == nullptr) {
    EXPECT_EQ(data, "old data with icons");
  } else if (std::string(c.icon_from) == "EMPTY") {
    // EMPTY is also what the row comma_lost expects, although it runs with ICONS: its line has no
    // program path, so there is no EDITOR to look for and the record stays without an icon.
    EXPECT_EQ(icon_of(data, 0), std::make_pair(0, std::string(200, '\0')));
  } else {
    // Takes the same second character with which the directories were filled above. For ICONS the
    // record must hold has_icon 1 and 200 times 'C'.
    EXPECT_EQ(icon_of(data, 0),
              std::make_pair(1, std::string(200, c.icon_from[1])));
  }
  // Checked after refused runs, help and dry runs as well as conversions: in none of them may a
  // temporary file stay in _dat. The set names no _Dat, which lies beside this directory and not
  // in it.
  EXPECT_EQ(names_in(drive_c_ / "_dat"),
            (std::set<std::string>{"dosapp.lst", "dosmgr.dat"}));
}

const std::string kVersionText = pinned_version_text("kva2zeb");
// The two hosts need different advice, as cmd passes single quotes on to the program while a POSIX
// shell takes them away. The text has no line end, so the rows can put more hints after it.
const std::string kQuotesPassedOn =
    kWindowsHost ? "the shell passed its quotes on as part of the path: in "
                   "cmd write it without quotes (kva2zeb D:\\), in PowerShell "
                   "in single quotes (kva2zeb 'D:\\')"
                 : "the shell passed its quotes on as part of the path: write "
                   "it in single quotes only: kva2zeb 'D:\\'";

// "Editor,1,0,2,EDITOR.EXE\r\n" and "Price €\r\n" as Notepad's "Unicode"
// and Windows PowerShell 5.1's > save them.
const std::string kUtf16Editor =
    "\xFF\xFE"
    "E\0d\0i\0t\0o\0r\0,\0"
    "1\0,\0"
    "0\0,\0"
    "2\0,\0"
    "E\0D\0I\0T\0O\0R\0.\0E\0X\0E\0\r\0\n\0"s;
// The s suffix gives the string the literal's full length; a plain C string would end at the first
// NUL, right after the P. The euro sign U+20AC stands low byte first as AC 20. Where a digit
// follows \0 or a hex digit follows \xFE, as in kUtf16Editor, the literal has to be split, or the
// escape would take in the next character.
const std::string kUtf16Price =
    "\xFF\xFE"
    "P\0r\0i\0c\0e\0 \0\xAC\x20\r\0\n\0"s;
const char* const kTwiceHint =
    "kva2zeb: hint: rename or remove one of them, so that DOS and kva2zeb "
    "see the same one\n";

// Rows with an empty out and 255 must stop before the first progress line. A dry run prints its
// progress like a real run but has a null icon_from, as it leaves the data file alone. Help wins
// over an unknown option, options count after the path too, and "--" makes what follows a path:
// "-- --help" converts from --HELP. Case matters for short options: -V is the version and -v the
// verbose run. The path of 99 characters is one too long, because its final backslash makes it
// 100.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    testing::Values(
        CommandLineCase{"no_argument",
                        {},
                        255,
                        "\a\nUSAGE: KVA2ZEB <icon path>\n",
                        "kva2zeb: no icon path given\n"
                        "kva2zeb: hint: kva2zeb --help says how to use it\n",
                        nullptr},
        CommandLineCase{"dash_h", {"-h"}, 0, "help", "", nullptr},
        CommandLineCase{"dash_question_mark", {"-?"}, 0, "help", "", nullptr},
        CommandLineCase{"slash_question_mark", {"/?"}, 0, "help", "", nullptr},
        CommandLineCase{"help_after_the_path",
                        {"C:\\ICONS", "--help"},
                        0,
                        "help",
                        "",
                        nullptr},
        CommandLineCase{
            "help_beside_another", {"--help", "extra"}, 0, "help", "", nullptr},
        CommandLineCase{
            "help_beats_unknown", {"--foo", "-h"}, 0, "help", "", nullptr},
        CommandLineCase{"dash_v", {"-V"}, 0, kVersionText, "", nullptr},
        CommandLineCase{"version_after_the_path",
                        {"ICONS", "--version"},
                        0,
                        kVersionText,
                        "",
                        nullptr},
        CommandLineCase{"unknown_option",
                        {"--foo", "C:\\ICONS"},
                        255,
                        "",
                        "kva2zeb: unknown option --foo\n"
                        "kva2zeb: hint: kva2zeb --help says how to use it\n",
                        nullptr},
        CommandLineCase{"dosbox_conf_without_file",
                        {"ICONS", "--dosbox-conf"},
                        255,
                        "",
                        "kva2zeb: --dosbox-conf needs a FILE\n"
                        "kva2zeb: hint: kva2zeb --help says how to use it\n",
                        nullptr},
        CommandLineCase{"dosbox_conf_before_an_option",
                        {"--dosbox-conf", "-x", "C:\\ICONS"},
                        255,
                        "",
                        "kva2zeb: --dosbox-conf needs a FILE\n"
                        "kva2zeb: hint: kva2zeb --help says how to use it\n",
                        nullptr},
        CommandLineCase{"lone_dash",
                        {"-"},
                        255,
                        "",
                        "kva2zeb: unknown option -\n"
                        "kva2zeb: hint: kva2zeb --help says how to use it\n",
                        nullptr},
        CommandLineCase{"option_after_the_path",
                        {"C:\\ICONS", "-x"},
                        255,
                        "",
                        "kva2zeb: unknown option -x\n"
                        "kva2zeb: hint: kva2zeb --help says how to use it\n",
                        nullptr},
        CommandLineCase{"double_dash_then_dash_path",
                        {"--", "-ICONS"},
                        0,
                        kEditorProgress,
                        "",
                        "-ICONS"},
        CommandLineCase{"double_dash_then_help",
                        {"--", "--help"},
                        0,
                        kEditorProgress,
                        "",
                        "--HELP"},
        CommandLineCase{"later_paths_ignored",
                        {"ICONS", "NONE"},
                        0,
                        kEditorProgress,
                        "kva2zeb: warning: the argument NONE after the icon "
                        "path is ignored\nkva2zeb: hint: a path with blanks "
                        "is written in quotes: kva2zeb " +
                            quoted("ICONS NONE") + "\n",
                        "ICONS"},
        CommandLineCase{"options_only_before_double_dash",
                        {"ICONS", "--", "-x", "y"},
                        0,
                        kEditorProgress,
                        "kva2zeb: warning: the arguments -x y after the icon "
                        "path are ignored\nkva2zeb: hint: a path with blanks "
                        "is written in quotes: kva2zeb " +
                            quoted("ICONS -x y") + "\n",
                        "ICONS"},
        CommandLineCase{"path_with_a_blank_not_quoted",
                        {"C:\\My", "Icons"},
                        255,
                        "",
                        "kva2zeb: warning: the argument Icons after the icon "
                        "path is ignored\nkva2zeb: hint: a path with blanks "
                        "is written in quotes: kva2zeb " +
                            quoted("C:\\My Icons") +
                            "\nkva2zeb: icon directory C:\\My\\: ./My does "
                            "not exist" +
                            kNoDirectory,
                        nullptr},
        CommandLineCase{
            "backslashes_taken_by_the_shell",
            {"C:TOOLSICONS"},
            255,
            "",
            std::string("kva2zeb: icon directory C:TOOLSICONS\\: "
                        "./TOOLSICONS does not exist\n"
                        "kva2zeb: hint: if the shell took the "
                        "backslashes out of C:TOOLSICONS, ") +
                (kWindowsHost ? "in cmd and PowerShell write the path as "
                                "it is; in a POSIX shell such as Git "
                                "Bash, in single quotes, as kva2zeb "
                                "'C:\\TOOLS\\ICONS'"
                              : "write the path in single quotes, as "
                                "kva2zeb 'C:\\TOOLS\\ICONS'") +
                kNoDirectory,
            nullptr},
        CommandLineCase{"empty_icon_directory",
                        {"C:\\EMPTY"},
                        0,
                        kEditorProgress,
                        "kva2zeb: 1 of 1 application has no icon (1 missing)\n"
                        "kva2zeb: hint: kva2zeb -v names it\n",
                        "EMPTY"},
        CommandLineCase{"single_quotes_of_an_existing_name",
                        {"'ICONS'"},
                        0,
                        kEditorProgress,
                        "",
                        "'ICONS'"},
        CommandLineCase{"verbose",
                        {"--verbose", "ICONS"},
                        0,
                        kEditorProgress,
                        std::string(kCurrentDirectoryIsC) +
                            "kva2zeb: record 0, Editor: icon ICONS\\EDITOR.ICN "
                            "found (./ICONS/EDITOR.icn)\n"
                            "kva2zeb: wrote C:\\_DAT\\DOSMGR.DAT "
                            "(./_dat/dosmgr.dat): 1 record, 1 icon\n",
                        "ICONS"},
        CommandLineCase{"dry_run",
                        {"-n", "C:\\ICONS"},
                        0,
                        kEditorProgress,
                        std::string("kva2zeb: dry run: C:\\_DAT\\DOSMGR.DAT "
                                    "not replaced") +
                            kNotChecked,
                        nullptr},
        CommandLineCase{"dry_run_verbose_without_icons",
                        {"--dry-run", "-v", "EMPTY"},
                        0,
                        kEditorProgress,
                        std::string(kCurrentDirectoryIsC) +
                            "kva2zeb: record 0, Editor: icon "
                            "EMPTY\\EDITOR.ICN missing\n"
                            "kva2zeb: would write C:\\_DAT\\DOSMGR.DAT "
                            "(./_dat/dosmgr.dat): 1 record, 0 icons\n"
                            "kva2zeb: dry run: C:\\_DAT\\DOSMGR.DAT "
                            "not replaced" +
                            kNotChecked +
                            "kva2zeb: 1 of 1 application has no icon (1 "
                            "missing)\n",
                        nullptr},
        CommandLineCase{"bundled_and_shortened",
                        {"-nv", "--verb", "ICONS"},
                        0,
                        kEditorProgress,
                        std::string(kCurrentDirectoryIsC) +
                            "kva2zeb: record 0, Editor: icon ICONS\\EDITOR.ICN "
                            "found (./ICONS/EDITOR.icn)\n"
                            "kva2zeb: would write C:\\_DAT\\DOSMGR.DAT "
                            "(./_dat/dosmgr.dat): 1 record, 1 icon\n"
                            "kva2zeb: dry run: C:\\_DAT\\DOSMGR.DAT "
                            "not replaced" +
                            kNotChecked,
                        nullptr},
        CommandLineCase{"close_to_an_option",
                        {"--verbsoe", "ICONS"},
                        255,
                        "",
                        "kva2zeb: unknown option --verbsoe\n"
                        "kva2zeb: hint: did you mean --verbose?\n",
                        nullptr},
        CommandLineCase{"ambiguous_prefix",
                        {"ICONS", "--d"},
                        255,
                        "",
                        "kva2zeb: option --d is ambiguous: --dry-run, --drive, "
                        "--dosbox-conf or --dosbox-version\n"
                        "kva2zeb: hint: write more of its name\n",
                        nullptr},
        CommandLineCase{"drive_option",
                        {"--drive", "D=ICONS", "-v", "D:\\"},
                        0,
                        kEditorProgress,
                        std::string(kCurrentDirectoryIsC) +
                            "kva2zeb: drive D: is ICONS (--drive)\n"
                            "kva2zeb: record 0, Editor: icon D:\\EDITOR.ICN "
                            "found (ICONS/EDITOR.icn)\n"
                            "kva2zeb: wrote C:\\_DAT\\DOSMGR.DAT "
                            "(./_dat/dosmgr.dat): 1 record, 1 icon\n",
                        "ICONS"},
        CommandLineCase{"drive_a_joined",
                        {"-dA=-ICONS", "a:\\"},
                        0,
                        kEditorProgress,
                        "",
                        "-ICONS"},
        CommandLineCase{"drive_without_its_letter",
                        {"--drive", "ICONS", "C:\\ICONS"},
                        255,
                        "",
                        "kva2zeb: --drive ICONS names no drive: it takes "
                        "LETTER=PATH\n"
                        "kva2zeb: hint: for drive C:, write --drive C=ICONS\n",
                        nullptr},
        CommandLineCase{"partition_of_a_directory",
                        {"--partition", "c=1", "ICONS"},
                        255,
                        "",
                        "kva2zeb: --partition C=1: drive C: is the current "
                        "directory, CWD (KVA2ZEB_DRIVE_C is not set), a "
                        "directory, which has no partitions\n"
                        "kva2zeb: hint: leave out --partition C=1, or name a "
                        "disk image with --drive C=IMAGE\n",
                        nullptr},
        CommandLineCase{"dry_run_refuses_as_the_run",
                        {"-n", "C:\\ICON"},
                        255,
                        "",
                        std::string("kva2zeb: icon directory C:\\ICON\\: "
                                    "./ICON does not exist\nkva2zeb: hint: "
                                    "did you mean C:\\ICONS?") +
                            kNoDirectory,
                        nullptr},
        CommandLineCase{"too_long_icon_path",
                        {std::string(99, 'I')},
                        255,
                        "\a\nThe icon path is too long: at most 99 characters "
                        "with its final backslash.\n",
                        "kva2zeb: icon path too long, 100 characters with its "
                        "final backslash (at most 99): " +
                            std::string(99, 'I') +
                            "\nkva2zeb: hint: put the icons in a directory "
                            "whose DOS path is shorter\n",
                        nullptr},
        CommandLineCase{"missing_icon_directory",
                        {"C:\\ICON"},
                        255,
                        "",
                        std::string("kva2zeb: icon directory C:\\ICON\\: "
                                    "./ICON does not exist\nkva2zeb: hint: "
                                    "did you mean C:\\ICONS?") +
                            kNoDirectory,
                        nullptr},
        CommandLineCase{"icon_directory_that_is_a_file",
                        {"C:\\IconFile"},
                        255,
                        "",
                        std::string("kva2zeb: icon directory C:\\IconFile\\: "
                                    "./ICONFILE is not a directory") +
                            kNoDirectory,
                        nullptr},
        CommandLineCase{"unmapped_drive",
                        {"D:\\"},
                        255,
                        "",
                        "kva2zeb: icon directory D:\\: drive D: stands for no "
                        "host directory (KVA2ZEB_DRIVE_D is not set)\n"
                        "kva2zeb: hint: name the host directory or disk "
                        "image that is drive D: with --drive D=PATH, or set "
                        "KVA2ZEB_DRIVE_D" +
                            std::string(kNoDirectory),
                        nullptr},
        // kva2zeb 'D:\' in cmd, and kva2zeb "D:\" there, whose backslash
        // escapes the quote.
        CommandLineCase{"single_quotes_passed_on",
                        {"'D:\\'"},
                        255,
                        "",
                        "kva2zeb: icon directory 'D:\\'\\: ./'D:/' does not "
                        "exist\nkva2zeb: hint: " +
                            kQuotesPassedOn + kNoDirectory,
                        nullptr},
        CommandLineCase{"utf16_list",
                        {"ICONS"},
                        0,
                        kEditorProgress,
                        "",
                        "ICONS",
                        kUtf16Editor},
        CommandLineCase{"utf16_list_with_a_character_code_page_437_lacks",
                        {"ICONS"},
                        255,
                        "",
                        "kva2zeb: c:\\_dat\\dosapp.lst:1: the list is UTF-16, "
                        "and code page 437, which DOS shows it in, has no "
                        "\"\xE2\x82\xAC\"\nkva2zeb: hint: write the line "
                        "without it, or save the list as code page 437\n",
                        nullptr,
                        kUtf16Price},
        CommandLineCase{"utf16_list_with_half_a_surrogate_pair",
                        {"ICONS"},
                        255,
                        "",
                        "kva2zeb: c:\\_dat\\dosapp.lst:1: the list is UTF-16, "
                        "but holds half of a surrogate pair (0xD834)\n"
                        "kva2zeb: hint: save it as UTF-16 again, or as code "
                        "page 437\n",
                        nullptr,
                        "\xFF\xFE"
                        "A\0\x34\xD8"
                        "B\0"s},
        CommandLineCase{"comma_lost",
                        {"ICONS"},
                        0,
                        "\nConverting...0 >           Editor,        ",
                        "kva2zeb: c:\\_dat\\dosapp.lst:1: warning: flag2 cut "
                        "to 1 character\n"
                        "kva2zeb: c:\\_dat\\dosapp.lst:1: warning: flag3 cut "
                        "to 1 character\n"
                        "kva2zeb: c:\\_dat\\dosapp.lst:1: warning: no program "
                        "path: is a comma missing?\n"
                        "kva2zeb: hint: a line is NAME,FLAG1,FLAG2,FLAG3,PATH "
                        "TAIL, each flag one character\n"
                        "kva2zeb: 1 of 1 application has no icon (1 missing)\n"
                        "kva2zeb: hint: kva2zeb -v names it\n",
                        "EMPTY",
                        "Editor,1,02,EDITOR.EXE /H\r\n"},
        CommandLineCase{"blank_lines_after_the_list",
                        {"ICONS"},
                        0,
                        kEditorProgress,
                        "",
                        "ICONS",
                        "Editor,1,0,2,EDITOR.EXE\r\n\r\n \r\n\t\r\n\r\n"},
        // A host that finds names in any case holds only one of them.
        CommandLineCase{"data_directory_in_two_cases",
                        {"ICONS"},
                        kWindowsHost ? 0 : 255,
                        kWindowsHost ? kEditorProgress : "",
                        kWindowsHost
                            ? ""
                            : std::string("kva2zeb: c:\\_dat\\dosapp.lst: . "
                                          "holds both _Dat and _dat, of which "
                                          "DOS sees only one\n") +
                                  kTwiceHint,
                        kWindowsHost ? "ICONS" : nullptr,
                        kEditorList,
                        "_Dat"},
        CommandLineCase{"double_quote_passed_on",
                        {"D:\""},
                        255,
                        "",
                        "kva2zeb: icon directory D:\"\\: drive D: stands for "
                        "no host directory (KVA2ZEB_DRIVE_D is not set)\n"
                        "kva2zeb: hint: " +
                            kQuotesPassedOn +
                            "\nkva2zeb: hint: name the host directory or "
                            "disk image that is drive D: with --drive D=PATH, "
                            "or set KVA2ZEB_DRIVE_D" +
                            kNoDirectory,
                        nullptr}),
    case_label<CommandLineCase>);

// Most rows need no fixed text: what a terminal must show is derived from a second run whose
// output goes to a file. Only where the two differ by more than the closing line end does a row
// spell it out in shows.
struct TerminalCase {
  const char* label;
  const char* list;
  std::vector<std::string> args;
  bool closing_line_end;  // the terminal gets one more LF at the end
  std::vector<std::string> env = {};  // beside the harness's, the locale
  // When this is set, messages and progress arrive mixed in one stream, in the order in which they
  // were written. Such a row has to give shows, because the run to a file keeps the two apart.
  bool stderr_too = false;            // standard error is the same terminal
  // What the terminal shows where that is not the file's bytes and the
  // closing line end.
  const char* shows = nullptr;
};

class TerminalTest : public EndToEndTest,
                     public testing::WithParamInterface<TerminalCase> {};

// Whether the test's host has the locale that env sets, if any.
bool has_locale(const std::vector<std::string>& env) {
  for (const std::string& setting : env) {
    // Matches at the beginning only, so a variable whose name merely contains LC_ALL= is passed
    // over.
    if (setting.rfind("LC_ALL=", 0) != 0) continue;
    // Copied into a string at once, as the text that setlocale points to may be overwritten by the
    // next call of setlocale.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    // setlocale returns null when the host does not have the locale, and the pointer turned into
    // bool is the answer. The 7 characters of "LC_ALL=" are cut off, so "LC_ALL=C.UTF-8" asks for
    // "C.UTF-8".
    const bool found = std::setlocale(LC_CTYPE, setting.substr(7).c_str());
    // The locale belongs to the whole test process, so it is put back before the function returns;
    // otherwise later tests would run under the one that was only tried out.
    std::setlocale(LC_CTYPE, saved.c_str());
    return found;
  }
  // Without an LC_ALL setting the row does not depend on a locale of the host and can run.
  return true;
}

// A terminal gets the bytes that a file gets, the progress of a conversion
// closed by a line end so that the prompt starts a line of its own; one
// whose locale is UTF-8 gets the names in their characters. A message on
// the same terminal starts a line of its own, and no line end is doubled.
TEST_P(TerminalTest, GetsTheFilesBytesWithTheProgressClosed) {
  if (!kTerminalCanBeUsed) GTEST_SKIP() << "the harness has no terminal here";
  const TerminalCase& c = GetParam();
  // Reading env[0] is valid here: has_locale returns false only after it has found a setting, so
  // the list is not empty.
  if (!has_locale(c.env)) GTEST_SKIP() << "no locale of " << c.env[0];
  write("_dat/dosapp.lst", c.list);
  write("_dat/dosmgr.dat", "old");
  RunOptions terminal;
  terminal.env = c.env;
  // Only the first of the runs writes to a terminal. The options for the second are built anew, so
  // that neither terminal setting carries over to it, while both get the same locale.
  terminal.stdout_terminal = true;
  terminal.stderr_terminal = c.stderr_too;
  const Outcome on_terminal = run(c.args, terminal);
  // Has to be read before the second run, which writes the same data file again. Read later, both
  // sides of the comparison below would come from one run.
  const std::string data = read(drive_c_ / "_dat/dosmgr.dat");
  RunOptions file;
  file.env = c.env;
  const Outcome to_file = run(c.args, file);
  // A text in shows takes precedence. Otherwise the terminal must get exactly what the file got,
  // plus one LF if progress lines were printed; a run without progress, such as the help, gets
  // nothing extra.
  EXPECT_EQ(on_terminal.out,
            c.shows != nullptr
                ? std::string(c.shows)
                : to_file.out + (c.closing_line_end ? "\n" : ""));
  // If standard error is the same terminal, its messages are already part of on_terminal.out, and
  // the separate stream must be empty.
  EXPECT_EQ(on_terminal.err, c.stderr_too ? "" : to_file.err);
  EXPECT_EQ(on_terminal.exit_code, to_file.exit_code);
  // Where the output goes must not change what is converted. For a failed run both sides are the
  // untouched "old".
  EXPECT_EQ(data, read(drive_c_ / "_dat/dosmgr.dat"));
  // Whatever the locale, a file gets the same bytes.
  if (!c.env.empty()) {
    // One more run without the row's locale, which must print the same bytes. Code page 437 names
    // thus stay as they are in a redirected output even under a UTF-8 locale.
    EXPECT_EQ(to_file.out, run(c.args).out);
  }
}

// E with acute accent, c cedilla.
constexpr const char* kFrenchList =
    "\x90"
    "diteur Fran\x87"
    "ais,1,0,2,C:\\\x90"
    "DIT\\ED.EXE\n";

// closing_line_end is true just for the rows that print progress. On the UTF-8 terminal the byte
// 0x90 becomes C3 89, and the French name gets no padding, since its 16 characters fill the column
// although it has 18 bytes in UTF-8. In the rows with messages on the same terminal an open
// progress line is closed before a message, and "Converting...1" follows the message without an
// empty line between, because the line end that would open it has already been written.
INSTANTIATE_TEST_SUITE_P(
    Runs, TerminalTest,
    testing::Values(
        TerminalCase{
            "conversion", "Editor,1,0,2,ED.EXE\nCalc\n", {"ICONS"}, true},
        TerminalCase{"verbose_conversion", "Editor\n", {"-v", "ICONS"}, true},
        TerminalCase{"failed_conversion", "Editor\n", {"-v", "NONE"}, false},
        TerminalCase{"empty_list", "", {"ICONS"}, false},
        TerminalCase{"usage", "Editor\n", {}, false},
        TerminalCase{"help", "Editor\n", {"--help"}, false},
        TerminalCase{"names_in_the_c_locale", kFrenchList, {"ICONS"}, true},
        TerminalCase{"names_on_a_utf8_terminal",
                     kFrenchList,
                     {"ICONS"},
                     true,
                     {"LC_ALL=C.UTF-8"},
                     false,
                     "\nConverting...0 > \xc3\x89"
                     "diteur Fran\xc3\xa7"
                     "ais, C:\\\xc3\x89"
                     "DIT\\ED.EXE       \n"},
        TerminalCase{"messages_between_progress_lines",
                     "Editor,1,0,2,ED.EXE\nCalc\n",
                     {"-v", "-d", "C=.", "ICONS"},
                     true,
                     {},
                     true,
                     "kva2zeb: drive C: is . (--drive)\n"
                     "\nConverting...0 >           Editor, ED.EXE       \n"
                     "kva2zeb: record 0, Editor: icon ICONS\\ED.ICN "
                     "missing\n"
                     "Converting...1 >             Calc,        \n"
                     "kva2zeb: record 1, Calc: icon ICONS\\.ICN missing\n"
                     "kva2zeb: wrote C:\\_DAT\\DOSMGR.DAT "
                     "(./_dat/dosmgr.dat): 2 records, 0 icons\n"
                     "kva2zeb: 2 of 2 applications have no icon (2 "
                     "missing)\n"},
        TerminalCase{"message_after_the_progress",
                     "Editor,1,0,2,ED.EXE\n",
                     {"ICONS"},
                     true,
                     {},
                     true,
                     "\nConverting...0 >           Editor, ED.EXE       \n"
                     "kva2zeb: 1 of 1 application has no icon (1 missing)\n"
                     "kva2zeb: hint: kva2zeb -v names it\n"}),
    case_label<TerminalCase>);

// A list that an editor saved as UTF-8 with its mark reaches the data file
// in code page 437; one with a character that code page 437 lacks is
// refused, naming the line, and the old data file stays.
TEST_F(EndToEndTest, ListMarkedAsUtf8IsTakenInCodePage437) {
  // The three bytes in front are the UTF-8 mark and must not become part of the name. The ü
  // arrives as the two bytes C3 BC and has to leave as the single byte 0x81.
  write("_dat/dosapp.lst",
        "\xEF\xBB\xBF"
        "M\xC3\xBCller,1,0,2,ED.EXE\r\n");
  Outcome result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The padding is counted after the change of code page: the name is 6 bytes long then and gets
  // 10 blanks. Counted on the 7 bytes of its UTF-8 form it would get 9.
  EXPECT_EQ(result.out,
            with_host_line_ends("\nConverting...0 >           M\x81ller, "
                                "ED.EXE       "));
  // Offset 492 is the name field of record 0. The 8 bytes are the six of the name and two zeros,
  // the written \0 and the literal's own terminator, so the field is checked to end right after
  // the name.
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat").substr(492, 8),
            std::string("M\x81ller\0", 8));

  // The first line is fine and the second is not. Standard output must still be empty, so the
  // whole list has to be checked before the progress of the first entry is printed. The mark is a
  // literal of its own because the A behind it would be read as another hex digit.
  write("_dat/dosapp.lst",
        "\xEF\xBB\xBF"
        "A\r\nPrice \xE2\x82\xAC 1\r\n");
  // Overwrites the result of the first run, so that the comparison at the end can tell an
  // untouched file from one that was converted again.
  write("_dat/dosmgr.dat", "old");
  result = run({"ICONS"});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "kva2zeb: c:\\_dat\\dosapp.lst:2: the list is UTF-8, and code "
            "page 437, which DOS shows it in, has no \"\xE2\x82\xAC\"\n"
            "kva2zeb: hint: write the line without it, or save the list as "
            "code page 437\n");
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), "old");
  EXPECT_EQ(names_in(drive_c_ / "_dat"),
            (std::set<std::string>{"dosapp.lst", "dosmgr.dat"}));
}

// The message says which directory stood for C: and how to name another.
TEST_F(EndToEndTest, MissingListIs99AndKeepsDataFile) {
  // No list is written: the fixture's _dat starts empty, and the data file is all that it holds
  // here.
  write("_dat/dosmgr.dat", "old");
  Outcome result = run({"C:\\ICONS"});
  // The bell and this text go to standard output, while the explanation with the host path goes to
  // standard error. A script that reads the one stream is not disturbed by the other.
  EXPECT_EQ(result.out,
            with_host_line_ends("\a\nInvalid directory or filename of the "
                                "specified .LST file.\n\n"));
  EXPECT_EQ(result.err,
            "kva2zeb: c:\\_dat\\dosapp.lst: " + native("./_dat/dosapp.lst") +
                " does not exist\nkva2zeb: hint: drive C: is the current "
                "directory, " +
                fs::canonical(drive_c_).u8string() +
                ": run kva2zeb in the directory that is drive C:, or set "
                "KVA2ZEB_DRIVE_C to the host directory or disk image that is "
                "drive C:\n");
  // A list that cannot be found ends in 99, while the other failures tested in this file end in
  // 255. The code alone thus tells a caller which of the two it was.
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), "old");
}

// A newcomer's first try, the icon directory's host path, is answered with
// its DOS path.
TEST_F(EndToEndTest, HostPathOfTheIconDirectoryIsNamedAsDosNamesIt) {
  write("_dat/dosapp.lst", "Editor\n");
  write("_dat/dosmgr.dat", "old");
  fs::create_directories(drive_c_ / "ICONS");
  // The canonical path has no symbolic links or relative parts, which matters where the system's
  // temporary directory is itself reached through a link.
  const std::string host_path = (fs::canonical(drive_c_) / "ICONS").u8string();
  Outcome result = run({host_path});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.out, "");
  // The path is repeated as it was typed, and the hint turns the part below the drive C: tree into
  // C:\ICONS. The run stops here although the directory exists, because the icon path is meant to
  // be a DOS path.
  EXPECT_EQ(result.err, "kva2zeb: icon directory " + host_path +
                            " is a host path\nkva2zeb: hint: the icon "
                            "directory is named as DOS sees it: C:\\ICONS\n");
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), "old");
}

// The root is given relative to base_, the parent of the drive C: tree. A row can therefore name a
// directory that is not there, such as none, or the tree's own name c with a blank added.
struct RootCase {
  const char* label;
  const char* variable;  // set to base_ + "/" + root
  const char* root;
  std::vector<std::string> args;
  int exit_code;
  std::string err;  // after "kva2zeb: "; ROOT stands for the variable's value
};

class DriveRootTest : public EndToEndTest,
                      public testing::WithParamInterface<RootCase> {};

// A drive whose root is not there is named as such, and a value that cmd
// left blanks at the end of is named too.
TEST_P(DriveRootTest, SaysThatTheRootItselfIsMissing) {
  const RootCase& c = GetParam();
  write("_dat/dosapp.lst", "Editor\n");
  // Joining keeps blanks at the end of the name, so "none  " reaches the program with both of
  // them.
  const std::string root = (base_ / c.root).string();
  RunOptions options;
  options.env = {std::string(c.variable) + "=" + root};
  // No cwd is set, so the program starts in the drive C: tree. Rows that set drive D: therefore
  // find the list that was written above, whereas for rows that set drive C: the variable or the
  // option outranks the current directory and the list is missing.
  const Outcome result = run(c.args, options);
  EXPECT_EQ(result.exit_code, c.exit_code);
  // The prefix of the first line and the last line end are added here. Hints further down in a
  // row's text carry their own prefix.
  std::string expected = "kva2zeb: " + c.err + "\n";
  // A row may name its root several times, once in the path and again in the hint, so the search
  // goes on until no ROOT is left.
  for (std::size_t at; (at = expected.find("ROOT")) != std::string::npos;) {
    expected.replace(at, 4, root);
  }
  EXPECT_EQ(result.err, native(expected));
}

// Drive C: missing ends in 99, as its list cannot be found, and a bad icon drive in 255. A value
// that ends in blanks is shown in quotes, since they could not be seen otherwise, and the message
// counts them: "none  " has 2. In drive_option_wins both the variable and the option name a
// missing root, and the message must speak of the option, the one that was used.
INSTANTIATE_TEST_SUITE_P(
    Roots, DriveRootTest,
    testing::Values(
        RootCase{"drive_c_missing",
                 "KVA2ZEB_DRIVE_C",
                 "none",
                 {"ICONS"},
                 99,
                 "c:\\_dat\\dosapp.lst: ROOT/_dat/dosapp.lst does not exist\n"
                 "kva2zeb: hint: KVA2ZEB_DRIVE_C is set to ROOT, which does "
                 "not exist"},
        RootCase{"value_with_blanks_at_its_end",
                 "KVA2ZEB_DRIVE_C",
                 "none  ",
                 {"ICONS"},
                 99,
                 "c:\\_dat\\dosapp.lst: ROOT/_dat/dosapp.lst does not exist\n"
                 "kva2zeb: hint: KVA2ZEB_DRIVE_C is set to \"ROOT\", which "
                 "does not exist and ends in 2 blanks, as cmd's \"set "
                 "KVA2ZEB_DRIVE_C=VALUE && ...\" leaves it: set it with no "
                 "blank before &&"},
        RootCase{"drive_option_wins",
                 "KVA2ZEB_DRIVE_C",
                 "none",
                 {"--drive=C=gone", "ICONS"},
                 99,
                 "c:\\_dat\\dosapp.lst: gone/_dat/dosapp.lst does not exist\n"
                 "kva2zeb: hint: drive C: is gone (--drive), which does not "
                 "exist: change --drive C= to the host directory or disk image "
                 "that is drive C:"},
        // Windows finds a directory whose name ends in a blank, but lists
        // it not; other hosts find no such directory.
        RootCase{"icon_drive_value_ends_in_a_blank",
                 "KVA2ZEB_DRIVE_D",
                 "c ",
                 {"D:\\"},
                 255,
                 kWindowsHost
                     ? "icon directory D:\\: cannot list ROOT: Path not found\n"
                       "kva2zeb: hint: KVA2ZEB_DRIVE_D is set to \"ROOT\", "
                       "which ends in a blank, as cmd's \"set "
                       "KVA2ZEB_DRIVE_D=VALUE && ...\" leaves it: set it with "
                       "no blank before &&"
                     : "icon directory D:\\: ROOT does not exist\n"
                       "kva2zeb: hint: KVA2ZEB_DRIVE_D is set to \"ROOT\", "
                       "which does not exist and ends in a blank, as cmd's "
                       "\"set KVA2ZEB_DRIVE_D=VALUE && ...\" leaves it: set it "
                       "with no blank before &&\n"
                       "kva2zeb: hint: to convert without icons, name an "
                       "empty directory"},
        RootCase{"icon_drive_missing",
                 "KVA2ZEB_DRIVE_D",
                 "d",
                 {"D:\\ICONS"},
                 255,
                 "icon directory D:\\ICONS\\: ROOT/ICONS does not exist\n"
                 "kva2zeb: hint: KVA2ZEB_DRIVE_D is set to ROOT, which does "
                 "not exist\n"
                 "kva2zeb: hint: to convert without icons, name an empty "
                 "directory"}),
    case_label<RootCase>);

// A directory under the list's name counts as no list at all: the same exit code 99 as for a
// missing one, and no data file is made beside it.
TEST_F(EndToEndTest, ListThatIsADirectoryIsMissing) {
  fs::create_directories(drive_c_ / "_dat/dosapp.lst");
  Outcome result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 99);
  EXPECT_EQ(names_in(drive_c_ / "_dat"), std::set<std::string>{"dosapp.lst"});
}

TEST_F(EndToEndTest, ReplacesTheFileSpelledInOtherCase) {
  // The fixture's empty _dat has to go first. On a host that tells cases apart it would stand
  // beside _DAT, and a tree with both is refused because DOS sees only one of them. fs::remove
  // deletes a directory only when it is empty.
  fs::remove(drive_c_ / "_dat");
  write("_DAT/DOSAPP.LST", "Editor\n");
  write("_DAT/DOSMGR.DAT", "old");
  // 0640 is not what a new file would get: under the harness's umask 022 that is 0644. Finding
  // 0640 after the run shows that the mode of the old file was carried over to the new one.
  fs::permissions(drive_c_ / "_DAT/DOSMGR.DAT", fs::perms(0640));
  Outcome result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The replacement must take the name as it was spelled. A second file in lower case would be a
  // separate one on a host that tells cases apart.
  EXPECT_EQ(names_in(drive_c_ / "_DAT"),
            (std::set<std::string>{"DOSAPP.LST", "DOSMGR.DAT"}));
  // One record makes 492 + 308 = 800 bytes, so the three bytes of "old" are gone.
  EXPECT_EQ(read(drive_c_ / "_DAT/DOSMGR.DAT").size(), 492u + 308u);
  if (!kWindowsHost) {
    EXPECT_EQ(fs::status(drive_c_ / "_DAT/DOSMGR.DAT").permissions(),
              fs::perms(0640));
  }
}

TEST_F(EndToEndTest, NewDataFileTakesUmaskMode) {
  if (kWindowsHost) GTEST_SKIP() << "Windows files have no mode bits";
  write("_dat/dosapp.lst", "Editor\n");
  Outcome result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A new file starts from 0666, and umask 022 takes the write bits of group and others away,
  // which leaves 0644. The 0600 that mkstemp gives its files would fail here.
  EXPECT_EQ(fs::status(drive_c_ / "_dat/dosmgr.dat").permissions(),
            fs::perms(0644));
}

TEST_F(EndToEndTest, DriveCFromEnvironment) {
  write("_dat/dosapp.lst", "Editor\n");
  RunOptions options;
  options.env = {"KVA2ZEB_DRIVE_C=" + drive_c_.string()};
  // The run starts one level above the drive C: tree, so that the variable alone can lead it to
  // the list.
  options.cwd = base_;
  Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::exists(drive_c_ / "_dat/dosmgr.dat"));
  // Nothing may be made in the directory in which the program was started; the data file belongs
  // to the drive and not to the current directory.
  EXPECT_FALSE(fs::exists(base_ / "_dat"));
}

// Makes a pattern of 7 bytes that repeats: the seed 'a' gives abcdefgabc and so on, and 200 bytes
// end in 'd', since 199 % 7 is 3. A shift by one byte shows up, as it would not with a run of one
// character, and two seeds differ at each position.
std::string icon_bytes(std::size_t size, char seed) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    bytes += static_cast<char>(seed + static_cast<char>(i % 7));
  }
  return bytes;
}

// Icons on drive D: for a list of six: whole, longer, short, missing, in
// lower case, and one icon for two records.
class IconDriveTest : public EndToEndTest {
 protected:
  // Writes the list and the icons and returns the options that make base_/d drive D:. A test has
  // to call it before it runs the program or uses icons_, and has to pass the options on, or D:
  // stands for nothing.
  RunOptions write_icon_drive() {
    // An icon is looked up by the program's name without directory and extension. EXACT.EXE on C:
    // and EXACT.BAT on E: thus share EXACT.icn, and drive E: need not exist for that.
    write("_dat/dosapp.lst",
          "Exact,1,0,2,C:\\A\\EXACT.EXE\n"
          "Longer,1,0,2,LONGER.COM\n"
          "Short,1,0,2,SHORT.EXE\n"
          "Missing,1,0,2,MISSING.EXE\n"
          "Lower,1,0,2,C:\\B\\LOWER.EXE\n"
          "Same,1,0,2,E:\\X\\EXACT.BAT\n");
    icons_ = base_ / "d" / "icons";
    fs::create_directories(icons_);
    std::ofstream(icons_ / "EXACT.icn", std::ios::binary)
        << icon_bytes(200, 'a');
    // The file is 207 bytes long. The first 200 are the icon, and the 7 behind them must neither
    // reach the data file nor make the icon count as faulty.
    std::ofstream(icons_ / "LONGER.icn", std::ios::binary)
        << icon_bytes(200, 'b') << "ignored";
    // With 150 bytes the file is 50 short of an icon. It is there but cannot count as one, which
    // is a case of its own beside found and missing.
    std::ofstream(icons_ / "SHORT.icn", std::ios::binary)
        << icon_bytes(150, 'c');
    // The lower-case name has to be found for C:\B\LOWER.EXE, as DOS does not tell cases apart.
    std::ofstream(icons_ / "lower.icn", std::ios::binary)
        << icon_bytes(200, 'd');
    RunOptions options;
    options.env = {"KVA2ZEB_DRIVE_D=" + (base_ / "d").string()};
    return options;
  }

  fs::path icons_;
};

TEST_F(IconDriveTest, IconsFromAnotherDrive) {
  RunOptions options = write_icon_drive();
  Outcome result = run({"d:\\ICONS"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Two of the six lack an icon, and the summary gives both reasons: MISSING has no file and SHORT
  // has too few bytes. Same is not among them, because it shares the icon of Exact.
  EXPECT_EQ(result.err,
            "kva2zeb: 2 of 6 applications have no icon (1 missing, 1 shorter "
            "than 200 bytes)\n"
            "kva2zeb: hint: kva2zeb -v names them\n");

  const std::string data = read(drive_c_ / "_dat/dosmgr.dat");
  // Six records make 492 + 1848 = 2340 bytes. This is an ASSERT because the checks below read at
  // offsets that a shorter file would not have.
  ASSERT_EQ(data.size(), 492u + 6 * 308u);
  const std::string none(200, '\0');
  EXPECT_EQ(icon_of(data, 0), std::make_pair(1, icon_bytes(200, 'a')));
  EXPECT_EQ(icon_of(data, 1), std::make_pair(1, icon_bytes(200, 'b')));
  // The 150 bytes that could be read are kept and 50 zeros fill the field, but has_icon stays 0.
  // The byte, and not the contents of the field, decides whether a record has an icon.
  EXPECT_EQ(icon_of(data, 2),
            std::make_pair(0, icon_bytes(150, 'c') + std::string(50, '\0')));
  EXPECT_EQ(icon_of(data, 3), std::make_pair(0, none));
  EXPECT_EQ(icon_of(data, 4), std::make_pair(1, icon_bytes(200, 'd')));
  // Record 5 was compared with nothing else; being equal to record 0 it holds the same 200 bytes
  // and has_icon 1.
  EXPECT_EQ(icon_of(data, 5), icon_of(data, 0));
}

// Each record's icon by its DOS and host path, then the data file.
TEST_F(IconDriveTest, VerboseNamesEachIconAndTheDataFile) {
  RunOptions options = write_icon_drive();
  Outcome result = run({"-v", "d:\\ICONS"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Gives the end of a line with the host's spelling of the file, such as lower.icn, whereas the
  // DOS path in front of it is in capitals. The missing icon has no host file and so does not use
  // it.
  const auto host = [this](const char* name) {
    return " (" + (icons_ / name).string() + ")\n";
  };
  // The drives come first, each with where its directory was taken from, then the records in the
  // order of the list, then the data file and the summary. Records 0, 1, 4 and 5 make up the 4
  // icons. The hint to use -v is left out, since the run already names them.
  EXPECT_EQ(result.err,
            "kva2zeb: drive C: is the current directory, " +
                fs::canonical(drive_c_).u8string() +
                " (KVA2ZEB_DRIVE_C is not set)\n"
                "kva2zeb: drive D: is " +
                (base_ / "d").string() +
                " (KVA2ZEB_DRIVE_D)\n"
                "kva2zeb: record 0, Exact: icon D:\\ICONS\\EXACT.ICN found" +
                host("EXACT.icn") +
                "kva2zeb: record 1, Longer: icon D:\\ICONS\\LONGER.ICN found" +
                host("LONGER.icn") +
                "kva2zeb: record 2, Short: icon D:\\ICONS\\SHORT.ICN short: "
                "150 bytes" +
                host("SHORT.icn") +
                "kva2zeb: record 3, Missing: icon D:\\ICONS\\MISSING.ICN "
                "missing\n"
                "kva2zeb: record 4, Lower: icon D:\\ICONS\\LOWER.ICN found" +
                host("lower.icn") +
                "kva2zeb: record 5, Same: icon D:\\ICONS\\EXACT.ICN found" +
                host("EXACT.icn") + "kva2zeb: wrote C:\\_DAT\\DOSMGR.DAT (" +
                native("./_dat/dosmgr.dat") +
                "): 6 records, 4 icons\n"
                "kva2zeb: 2 of 6 applications have no icon (1 missing, 1 "
                "shorter than 200 bytes)\n");
  // A second run without -v must print the same standard output: the option adds messages on
  // standard error alone.
  EXPECT_EQ(result.out, run({"d:\\ICONS"}, options).out);
}

// The icon path as the shell gives it: in UTF-8 on a POSIX host, whose
// names are the same bytes; in UTF-16 on Windows, where it is the code page
// 437 name of the directory.
TEST_F(EndToEndTest, IconDirectoryWithANonAsciiName) {
  write("_dat/dosapp.lst", "Editor,1,0,2,EDITOR.EXE\n");
  // u8path reads the bytes as UTF-8 whatever the host's own encoding is. The literal is split
  // because the b and e that follow \x9c would be taken as further hex digits of the escape.
  fs::create_directories(drive_c_ / fs::u8path("\xc3\x9c"
                                               "ber"));
  std::ofstream(drive_c_ / fs::u8path("\xc3\x9c"
                                      "ber/EDITOR.icn"),
                std::ios::binary)
      << icon_bytes(200, 'u');
  // The Ü is the same as in the directory's name, while BER is in the other case, so the name has
  // to be matched without regard to case even with a character beyond ASCII in it.
  Outcome result =
      run({"C:\\\xc3\x9c"
           "BER"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(icon_of(read(drive_c_ / "_dat/dosmgr.dat"), 0),
            std::make_pair(1, icon_bytes(200, 'u')));
}

// Converters started at once on one tree each replace the file whole; the
// last rename wins and no temporary file is left.
TEST_F(EndToEndTest, ConvertersAtOnceLeaveOneWholeFile) {
  write("_dat/dosapp.lst", app_lines(0, 120));
  write("_dat/dosmgr.dat", "old");
  // Each of the 8 runs has to succeed; none may fail because another was replacing the file at the
  // same time.
  EXPECT_EQ(run_at_once({"C:\\ICONS"}, 8), std::vector<int>(8, 0));
  // 120 records make 492 + 36960 = 37452 bytes. A file cut short, or one to which several runs had
  // added their records, would have another size.
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat").size(), 492u + 120 * 308u);
  EXPECT_EQ(names_in(drive_c_ / "_dat"),
            (std::set<std::string>{"dosapp.lst", "dosmgr.dat"}));
}

// A program that holds the data file open for writing is no emulator with
// the drive in its buffers: DOSBox keeps no file of a mounted directory
// open, and the replace leaves that program the old file.
TEST_F(EndToEndTest, ADataFileOpenForWritingElsewhereIsReplaced) {
  if (kWindowsHost) GTEST_SKIP() << "the other program is started by a shell";
  write("_dat/dosapp.lst", "Editor\n");
  write("_dat/dosmgr.dat", "old");
  std::uint64_t pid = 0;
  // The returned pointer keeps the file open elsewhere and has to live until the run is over, so
  // it is kept in a variable. In the shell "<>" opens for reading and writing without emptying the
  // file, which would otherwise change the old data.
  std::shared_ptr<void> held =
      hold_in_another_program(drive_c_ / "_dat/dosmgr.dat", "<>", &pid);
  // Without this check a failed attempt to hold the file would let the test pass without having
  // tried anything.
  ASSERT_NE(held, nullptr);
  Outcome result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The only messages are those about the icon: that another program has the old file open is not
  // worth a warning here.
  EXPECT_EQ(result.err,
            "kva2zeb: 1 of 1 application has no icon (1 missing)\n"
            "kva2zeb: hint: kva2zeb -v names it\n");
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat").size(), 492u + 308u);
}

// A run that was killed while it wrote left its temporary file; the next
// run removes it.
TEST_F(EndToEndTest, RemovesTheTemporaryFileOfAKilledRun) {
  write("_dat/dosapp.lst", "Editor\n");
  // The name is that of the data file with a dot in front and six more characters behind, like
  // those that mkstemp fills in. The program has to know its own leftovers by this form, as no
  // other trace of the killed run remains.
  write("_dat/.dosmgr.dat.k1LLed", "half");
  write("_dat/dosmgr.dat", "old");
  Outcome result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(names_in(drive_c_ / "_dat"),
            (std::set<std::string>{"dosapp.lst", "dosmgr.dat"}));
}

TEST_F(EndToEndTest, StandardOutputThatFailsIsReported) {
  if (kWindowsHost) GTEST_SKIP() << "Windows has no device that is always full";
  write("_dat/dosapp.lst", "Editor\n");
  RunOptions options;
  // Writes to this Linux device fail with the error for a full disk, so the progress lines cannot
  // be delivered.
  options.stdout_path = "/dev/full";
  Outcome result = run({"C:\\ICONS"}, options);
  // The exit code tells of the conversion, which succeeded, and not of the lost progress lines.
  // These are reported last on standard error, behind the summary.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "kva2zeb: 1 of 1 application has no icon (1 missing)\n"
            "kva2zeb: hint: kva2zeb -v names it\n"
            "kva2zeb: cannot write to standard output: No space left on "
            "device\n");
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat").size(), 492u + 308u);
}

// A normal run takes about 8 MiB of address space; a reader that held a
// whole line would need more than the line.
constexpr std::uint64_t kBoundedAddressSpace = 64 << 20;

// A list that is made by a function and not held as text, as it would be far larger than the row.
// make is a plain function pointer, so the lambdas in the table cannot capture anything.
struct HugeList {
  const char* label;
  void (*make)(const fs::path& list);
  const char* out;
  const char* err;
  std::size_t records;
};

class HugeListTest : public EndToEndTest,
                     public testing::WithParamInterface<HugeList> {};

// Runs the program with 64 MiB of address space on lists of 1 GiB and 100 MiB. Neither fits, so
// the program passes only if it reads a line in pieces and drops what it does not keep.
TEST_P(HugeListTest, ConvertsInBoundedMemory) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << kNoAddressSpaceLimit;
  const HugeList& c = GetParam();
  c.make(drive_c_ / "_dat/dosapp.lst");
  RunOptions options;
  options.address_space_limit = kBoundedAddressSpace;
  Outcome result = run({"C:\\ICONS"}, options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  const std::string data = read(drive_c_ / "_dat/dosmgr.dat");
  // A list without a usable entry is still a success and gives a file of 492 bytes with a count of
  // 0.
  ASSERT_EQ(data.size(), 492 + c.records * 308);
  // Compares the header: ten bytes of magic with its zeros, then the count, low byte first. The
  // high byte is fixed at 0 here, so a row must expect fewer than 256 records.
  EXPECT_EQ(data.substr(0, 12), std::string("ZEB.DATA\0\0", 10) +
                                    static_cast<char>(c.records) + '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HugeListTest,
    testing::Values(
        // 1 GiB of NUL bytes without a line end, as a hole in the file.
        HugeList{"gib_of_nul",
                 [](const fs::path& list) {
                   // Makes an empty file and closes it at once, as the temporary object dies at
                   // the end of the statement; resize_file needs a file that exists.
                   std::ofstream{list};
                   fs::resize_file(list, std::uintmax_t{1} << 30);
                 },
                 "",
                 "kva2zeb: c:\\_dat\\dosapp.lst:1: warning: the rest of the "
                 "line after a NUL byte is ignored\n"
                 "kva2zeb: c:\\_dat\\dosapp.lst:1: warning: conversion stops "
                 "at this entry without a name\n",
                 0},
        // A tail of 100 MiB on the first of two lines.
        HugeList{"line_of_100_mib",
                 [](const fs::path& list) {
                   std::ofstream out(list, std::ios::binary);
                   out << "Editor,1,0,2,C:\\ED.EXE ";
                   // The tail is written 1 MiB at a time, 100 times over, so that the test itself
                   // does not have to hold the long line.
                   const std::string mib(1 << 20, 't');
                   for (int i = 0; i < 100; ++i) out << mib;
                   // The entry behind the long line shows that the reader, after cutting the tail
                   // to 39 characters, still goes on to the line end and takes up the next line
                   // there. Were the rest of the tail taken for a new entry, the count would not
                   // be 2.
                   out << "\r\nCalc,,,,CALC.COM\r\n";
                 },
                 "\nConverting...0 >           Editor, C:\\ED.EXE       "
                 "\nConverting...1 >             Calc, CALC.COM       ",
                 "kva2zeb: c:\\_dat\\dosapp.lst:1: warning: tail cut to 39 "
                 "characters\n"
                 "kva2zeb: 2 of 2 applications have no icon (2 missing)\n"
                 "kva2zeb: hint: kva2zeb -v names them\n",
                 2}),
    case_label<HugeList>);

// One way in which writing the data file fails. prepare brings the _dat directory into that state,
// and reason is the part of the message by which the cause can be recognised.
struct WriteFailure {
  const char* label;
  void (*prepare)(const fs::path& dat);  // the _dat directory
  std::uint64_t file_size_limit;         // 0 for none
  const char* reason;
  // Chooses what the dry run must do: fail with the same message as the real run, or succeed and
  // say that it could not check this.
  bool dry_run_sees_it;  // or only the write can
};

class DataFileFailureTest : public EndToEndTest,
                            public testing::WithParamInterface<WriteFailure> {};

// Each failure ends in 255 with the progress lines alone on standard output,
// one reason on standard error, and _dat exactly as it was. A dry
// run says the same where it can see the failure, and otherwise names the
// check that it could not make.
TEST_P(DataFileFailureTest, LeavesEverythingAsItWas) {
  const WriteFailure& c = GetParam();
  if (kWindowsHost && c.file_size_limit != 0) {
    GTEST_SKIP() << "Windows has no file size limit";
  }
  write("_dat/dosapp.lst", "A\nB\nC\n");
  // Runs after the list is written and before the names are recorded, so that the snapshot holds
  // what it made and the final comparison shows changes by the program alone.
  c.prepare(drive_c_ / "_dat");
  std::set<std::string> before = names_in(drive_c_ / "_dat");
  std::string old_data;
  // In the row with a directory there is no old text to read, so old_data stays empty and the last
  // check is skipped. Asking for a regular file matters on a host where DosMgr.Dat is found under
  // this name too.
  if (fs::is_regular_file(drive_c_ / "_dat/dosmgr.dat")) {
    old_data = read(drive_c_ / "_dat/dosmgr.dat");
  }

  RunOptions options;
  options.file_size_limit = c.file_size_limit;
  // The dry run goes first, on the same tree. If it changed anything, the comparison with the
  // names recorded before it would fail at the end.
  const Outcome dry_run = run({"-n", "C:\\ICONS"}, options);
  Outcome result = run({"C:\\ICONS"}, options);

  // Both runs must show the same progress, whether or not the dry run can foresee the failure.
  EXPECT_EQ(dry_run.out, result.out);
  if (c.dry_run_sees_it) {
    EXPECT_EQ(dry_run.exit_code, 255);
    EXPECT_EQ(dry_run.err, result.err);
  } else {
    EXPECT_EQ(dry_run.exit_code, 0);
    EXPECT_NE(dry_run.err.find("; not checked: whether " + native("./_dat/") +
                               " takes a new file"),
              std::string::npos)
        << dry_run.err;
  }
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.out, with_host_line_ends(
                            "\nConverting...0 >                A,        "
                            "\nConverting...1 >                B,        "
                            "\nConverting...2 >                C,        "));
  EXPECT_EQ(result.err.rfind("kva2zeb: ", 0), 0u) << result.err;
  // The cause may stand anywhere in the message, since the text around it holds paths that differ
  // from host to host.
  EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
  // One diagnostic, whose further lines are its next steps.
  std::size_t lines = 0;
  // Counts the line ends that are not followed by "kva2zeb: hint: ", which is 15 characters long.
  // In a message of one line with one hint the first line end is followed by the hint and is not
  // counted, while the last has nothing behind it and is, which gives 1. A second diagnostic would
  // make it 2.
  for (std::size_t at = 0;
       (at = result.err.find('\n', at)) != std::string::npos; ++at) {
    if (result.err.compare(at + 1, 15, "kva2zeb: hint: ") != 0) ++lines;
  }
  EXPECT_EQ(lines, 1u) << result.err;
  EXPECT_EQ(names_in(drive_c_ / "_dat"), before);
  if (!old_data.empty()) {
    EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), old_data);
  }
}

// In full_disk three records need 492 + 3 * 308 = 1416 bytes, more than the limit of 1000, so the
// write fails halfway. The system then reports "File too large", which stands in for a disk that
// runs full.
INSTANTIATE_TEST_SUITE_P(
    Causes, DataFileFailureTest,
    testing::Values(WriteFailure{"full_disk",
                                 [](const fs::path& dat) {
                                   std::ofstream(dat / "dosmgr.dat")
                                       << "old data";
                                 },
                                 1000, "File too large", false},
                    WriteFailure{
                        "read_only_file",
                        [](const fs::path& dat) {
                          std::ofstream(dat / "dosmgr.dat") << "old data";
                          // Set after the file has been written, as it could not be opened for
                          // writing afterwards. On POSIX hosts a rename needs the right to write
                          // to the directory and not to the file, so this mode alone would not
                          // keep a rename from replacing it.
                          fs::permissions(dat / "dosmgr.dat", fs::perms(0444));
                        },
                        0,
                        kWindowsHost ? "read-only\nkva2zeb: hint: to let it be "
                                       "replaced: attrib -r .\\_dat\\dosmgr.dat"
                                     : "read-only\nkva2zeb: hint: to let it be "
                                       "replaced: chmod u+w ./_dat/dosmgr.dat",
                        true},
                    WriteFailure{"directory_at_its_name",
                                 [](const fs::path& dat) {
                                   // The directory is spelled in mixed case: DOS would see it
                                   // under the data file's name, so it must be noticed although
                                   // the host may see two different names.
                                   fs::create_directory(dat / "DosMgr.Dat");
                                 },
                                 0, "it is a directory", true}),
    case_label<WriteFailure>);

// Windows lets a program open a file that no other program may change: the
// data file is then left as it is, and the message says what to do.
TEST_F(EndToEndTest, DataFileThatAnotherProgramHoldsOpenIsInUse) {
  if (!kWindowsHost) GTEST_SKIP() << "POSIX hosts let any program open a file";
  write("_dat/dosapp.lst", "A\n");
  write("_dat/dosmgr.dat", "old data");
  std::shared_ptr<void> held = hold_open(drive_c_ / "_dat/dosmgr.dat");
  ASSERT_NE(held, nullptr);
  Outcome result = run({"C:\\ICONS"});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.err,
            "kva2zeb: c:\\_dat\\dosmgr.dat: cannot replace "
            ".\\_dat\\dosmgr.dat: another program has it open\n"
            "kva2zeb: hint: close that program and run again\n");
  // The file is let go before it is read, so that the holder cannot get in the way of the test's
  // own look at it.
  held.reset();
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), "old data");
  EXPECT_EQ(names_in(drive_c_ / "_dat"),
            (std::set<std::string>{"dosapp.lst", "dosmgr.dat"}));
}

// The drives that DOSBox's configuration mounts, in a run from a directory
// that is neither of them: C: a host directory, D: a FAT disk image.
TEST_F(EndToEndTest, TakesTheDrivesFromADosboxConfiguration) {
  // The helper returns the reason why the FAT tools cannot be used, or an empty string if they
  // can. The reason becomes the message of the skipped test.
  if (const std::string why = fat_tools_unavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  write("_dat/dosapp.lst", "Editor,1,0,2,EDITOR.EXE\r\n");
  write("_dat/dosmgr.dat", "old data");
  // The blank in the name checks that the quoted path in the IMGMOUNT line below is read as one
  // argument.
  const std::string image = (base_ / "icons disk.img").string();
  make_volume(FatKind::kFat16, image);
  mtools("mmd", image, "::/ICONS");
  // The icon exists inside the image alone and is filled with 'e', so finding that byte in the
  // data file proves that it was read from the FAT volume.
  mtools_put(image, "/ICONS/EDITOR.ICN", std::string(200, 'e'));
  const fs::path conf = base_ / "dosbox.conf";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // program reads it. The messages count its lines: IMGMOUNT is the fifth and menu.bat the
  // seventh. The section before [autoexec] must be passed over.
  std::ofstream(conf) << "[sdl]\nfullscreen=false\n[autoexec]\n"
                      << "mount c \"" << drive_c_.string() << "\"\n"
                      << "@IMGMOUNT D: \"" << image << "\" -t hdd -fs fat\n"
                      << "c:\nmenu.bat\n";
  // An empty directory of its own to start in. It is looked at after the conversions, and a file
  // in it would mean that the program took the current directory for drive C:.
  const fs::path elsewhere = base_ / "elsewhere";
  fs::create_directories(elsewhere);
  RunOptions from_elsewhere;
  from_elsewhere.cwd = elsewhere;

  // A file that is not there ends the run before anything is read.
  Outcome refused =
      run({"--dosbox-conf", (base_ / "none.conf").string(), "D:\\ICONS"},
          from_elsewhere);
  EXPECT_EQ(refused.exit_code, 255);
  EXPECT_EQ(refused.out, "");
  // Only the beginning is compared, as the reason that the system gives after the colon differs
  // between hosts.
  EXPECT_EQ(
      refused.err.rfind(
          "kva2zeb: cannot open " + (base_ / "none.conf").string() + ": ", 0),
      0u)
      << refused.err;
  // C: was known from nothing but the configuration, so a run that could not read it must not have
  // touched this file.
  EXPECT_EQ(read(drive_c_ / "_dat/dosmgr.dat"), "old data");

  Outcome result =
      run({"--dosbox-conf", conf.string(), "D:\\ICONS"}, from_elsewhere);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A volume without a partition table is for later DOSBoxes only.
  EXPECT_EQ(result.err,
            "kva2zeb: " + conf.string() +
                ":5: warning: DOSBox 0.74 cannot mount this image (no "
                "geometry: not a whole number of cylinders of 16 heads and 63 "
                "sectors, and no -size); DOSBox Staging and DOSBox-X can\n"
                "kva2zeb: " +
                conf.string() +
                ":7: warning: DOSBox finds no batch file menu.bat here: "
                "\"Illegal command: menu.bat.\"\n");
  // Both drives are proven by one look: the data file was replaced on the C: of the configuration,
  // and its icon came from the image mounted as D:.
  EXPECT_EQ(icon_of(read(drive_c_ / "_dat/dosmgr.dat"), 0),
            std::make_pair(1, std::string(200, 'e')));
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // A variable still decides its drive: D: is now an empty directory, by
  // way of the variable that names the file.
  fs::create_directories(base_ / "no icons/ICONS");
  // Copies the options of the earlier runs, so this one starts in the same empty directory too.
  RunOptions variables = from_elsewhere;
  // The configuration is named by a variable this time instead of the option and still mounts both
  // drives. KVA2ZEB_DRIVE_D outranks its D:, while C: has no variable and is still taken from the
  // file.
  variables.env = {"KVA2ZEB_DOSBOX_CONF=" + conf.string(),
                   "KVA2ZEB_DRIVE_D=" + (base_ / "no icons").string()};
  result = run({"D:\\ICONS"}, variables);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The icon that the run before had stored is gone: D: is now the empty directory and no longer
  // the image. That the record changed at all shows that C: was still found through the
  // configuration.
  EXPECT_EQ(icon_of(read(drive_c_ / "_dat/dosmgr.dat"), 0),
            std::make_pair(0, std::string(200, '\0')));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace kva2zeb
