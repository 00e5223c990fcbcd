/*
 * Checks the data file viewer at two levels: run_zebdump called in this process on a fake file
 * system, and the built program run on real directories. The direct tests encode a data file, in
 * some cases spoil it, and compare output, message and exit code. The end-to-end tests first let
 * the converter write a data file and then dump it. Offsets follow one layout, a 492-byte header
 * and then 308 bytes for each record, so record i begins at 492 + i * 308. Refused contents give
 * exit code 1; bad usage or a file that cannot be opened gives 2.
 */
#include "zebdump_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "data_file.h"
#include "end_to_end.h"
#include "fake_file_system.h"
#include "test_support.h"

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

// A sound data file of three records.
std::string three_records() {
  // Encodes to 492 + 3 * 308 = 1416 bytes, the size that the messages of the damage cases count
  // on.
  DataHeader header;
  header.slots.resize(3);
  for (std::size_t i = 0; i < 3; ++i) {
    header.slots[i].name = "App" + std::to_string(i);
    header.slots[i].path = "APP" + std::to_string(i) + ".EXE";
  }
  return encode_data_file(header);
}

// Runs the viewer with a drive table in which C: is the fake directory /c, as the default file
// test below relies on.
DumpResult dump(FakeFileSystem* fs, std::vector<std::string> args) {
  return run_zebdump(args, fs, fake_drive_c());
}

// damage gets the bytes of a sound file and returns them spoiled. It is a plain function pointer,
// so the lambdas given for it cannot capture anything. message leaves out the file name, which the
// test puts in front.
struct DamageCase {
  const char* label;
  std::string (*damage)(std::string bytes);
  const char* message;
};

// GoogleTest finds this by argument type when it prints a parameter; without it, a failure would
// show the raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedFileTest : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFileTest, SaysWhatIsWrongWhere) {
  const DamageCase& c = GetParam();
  FakeFileSystem fs;
  fs.add_file("/x.dat", c.damage(three_records()));
  DumpResult result = dump(&fs, {"/x.dat"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.error, std::string("/x.dat: ") + c.message);
}

// Each case spoils one thing, and its message gives the offset of the trouble. For a wrong length
// that is the end of a short file, 1000, or the end that the count calls for, 1416. The count is
// two bytes at offset 10, low byte first and signed: 79 00 is 121 and ff ff is -1. The explicit
// length 2 in count_121 is needed because the literal holds a NUL, at which the string would
// otherwise stop.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    testing::Values(
        DamageCase{"cut_in_header",
                   [](std::string b) { return b.substr(0, 300); },
                   "byte 300: the file ends inside the 492-byte header"},
        DamageCase{"cut_in_record",
                   [](std::string b) { return b.substr(0, 1000); },
                   "byte 1000: record count 3 needs 1416 bytes, the file has "
                   "1000"},
        DamageCase{"one_byte_too_many",
                   [](std::string b) { return b + '\0'; },
                   "byte 1416: record count 3 needs 1416 bytes, the file has "
                   "1417"},
        DamageCase{"wrong_magic",
                   [](std::string b) { return b.replace(4, 1, "_"); },
                   "byte 4: the file does not begin with the magic ZEB.DATA "
                   "and a NUL"},
        DamageCase{"magic_without_nul",
                   [](std::string b) { return b.replace(8, 1, "!"); },
                   "byte 8: the file does not begin with the magic ZEB.DATA "
                   "and a NUL"},
        DamageCase{"count_121",
                   [](std::string b) { return b.replace(10, 2, "\x79\x00", 2); },
                   "byte 10: record count 121 is not from 0 to 120"},
        DamageCase{"count_minus_1",
                   [](std::string b) { return b.replace(10, 2, "\xff\xff"); },
                   "byte 10: record count -1 is not from 0 to 120"},
        DamageCase{"name_without_nul",
                   [](std::string b) {
                     // Record 1 begins at 492 + 308 = 800 with its name. All 20 bytes are filled,
                     // which leaves no room for the NUL.
                     return b.replace(492 + 308, 20, std::string(20, 'N'));
                   },
                   "byte 800: record 1: name has no NUL within its 20 bytes"},
        DamageCase{"tail_without_nul",
                   [](std::string b) {
                     // The tail lies 60 bytes into a record, so that of record 0 begins at 492 +
                     // 60 = 552.
                     return b.replace(492 + 60, 40, std::string(40, 'T'));
                   },
                   "byte 552: record 0: tail has no NUL within its 40 bytes"},
        DamageCase{"has_icon_2",
                   [](std::string b) {
                     // has_icon lies 107 bytes into a record: 492 + 2 * 308 + 107 = 1215.
                     return b.replace(492 + 2 * 308 + 107, 1, "\x02");
                   },
                   "byte 1215: record 2: has_icon is 2, not 0 or 1"}),
    case_label<DamageCase>);

TEST(Zebdump, UnopenableFileIs2) {
  FakeFileSystem fs;
  DumpResult result = dump(&fs, {"/missing.dat"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.error, "cannot open /missing.dat");
}

TEST(Zebdump, DefaultFileIsTheConvertersThroughTheDrives) {
  FakeFileSystem fs;
  // The table names the file as the disk spells it, in upper case here and in lower case in
  // ExampleTreeTable.
  fs.add_file("/c/_DAT/DOSMGR.DAT", three_records());
  DumpResult result = dump(&fs, {});
  EXPECT_EQ(result.exit_code, 0) << result.error;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "/c/_DAT/DOSMGR.DAT: 3 records, 1416 bytes");
}

TEST(Zebdump, BadUsageIs2) {
  FakeFileSystem fs;
  // In order: two output formats at once, an option without its directory, an unknown option, and
  // two files. The first case spells out its type because the type of the whole braced list is
  // deduced from it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--json", "--list"}, {"--icons"}, {"-x"},
        {"a.dat", "b.dat"}}) {
    DumpResult result = dump(&fs, args);
    EXPECT_EQ(result.exit_code, 2) << args[0];
    EXPECT_NE(result.error.find("usage: zebdump"), std::string::npos);
  }
}

// One record whose texts hold bytes that need showing with care.
std::string awkward_record() {
  DataHeader header;
  DataRecord r;
  r.name = "Tab\there \"q\"";
  r.path = "C:\\\xe9T\xc9.EXE";
  r.tail = "\x1b[2J";
  // flag2 stays unset, so the three flags cover a printable byte, an empty one and one above
  // ASCII.
  r.flag1 = '1';
  r.flag3 = 0xff;
  r.icon[0] = 0xab;  // a part of an icon
  header.slots = {r};
  return encode_data_file(header);
}

TEST(Zebdump, TableShowsEveryByteVisibly) {
  FakeFileSystem fs;
  fs.add_file("/x.dat", awkward_record());
  DumpResult result = dump(&fs, {"/x.dat"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "/x.dat: 1 record, 800 bytes\n"
            "#  name             flag1  flag2  flag3  icon  path"
            "              tail\n"
            "0  Tab\\x09here \"q\"  1      -      \\xFF   part  "
            "C:\\\\xE9T\\xC9.EXE  \\x1B[2J\n");
}

TEST(Zebdump, JsonMapsBytesToLatin1Characters) {
  FakeFileSystem fs;
  fs.add_file("/x.dat", awkward_record());
  DumpResult result = dump(&fs, {"--json", "/x.dat"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "{\"file\": \"/x.dat\", \"size\": 800, \"count\": 1, \"records\": [\n"
            "  {\"index\": 0, \"name\": \"Tab\\u0009here \\\"q\\\"\", "
            "\"flag1\": \"1\", \"flag2\": \"\", \"flag3\": \"\\u00ff\", "
            "\"path\": \"C:\\\\\\u00e9T\\u00c9.EXE\", "
            "\"tail\": \"\\u001b[2J\", \"has_icon\": 0, \"icon\": \"ab" +
                std::string(398, '0') + "\"}\n]}\n");
}

TEST(Zebdump, ListRefusesWhatNoLineGives) {
  FakeFileSystem fs;
  DataHeader header;
  header.slots.resize(2);
  header.slots[0].name = "Fine";
  // A comma separates the fields of a list line, so this name would be read back as two fields.
  // Record 0 is sound, which makes the message prove that it names the right record.
  header.slots[1].name = "A,B";
  fs.add_file("/x.dat", encode_data_file(header));
  DumpResult result = dump(&fs, {"--list", "/x.dat"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.error,
            "/x.dat: record 1: name holds a comma, so no list line gives it");
}

TEST(Zebdump, IconsOfOneNameMustAgree) {
  FakeFileSystem fs;
  DataHeader header;
  header.slots.resize(2);
  for (DataRecord& r : header.slots) {
    r.name = "App";
    r.has_icon = 1;
  }
  // Directory and extension play no part in the icon's name, so both paths lead to ED.icn. One
  // differing byte is then enough for a conflict.
  header.slots[0].path = "C:\\A\\ED.EXE";
  header.slots[1].path = "C:\\B\\ED.COM";
  header.slots[1].icon[5] = 1;
  fs.add_file("/x.dat", encode_data_file(header));
  DumpResult result = dump(&fs, {"--icons", "/out", "/x.dat"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.error,
            "/x.dat: records 0 and 1 both need ED.icn but hold different icons");
  // The conflict must be found before anything is written, even the directory.
  EXPECT_FALSE(fs.exists("/out"));
}

// Adds the viewer to a fixture whose run() starts the converter, so that a test can pass a file
// from one program to the other.
class ZebdumpEndToEnd : public EndToEndTest {
 protected:
  Outcome zebdump(const std::vector<std::string>& args,
                  RunOptions options = {}) {
    return run_program(ZEBDUMP_BINARY, args, std::move(options));
  }
};

TEST_F(ZebdumpEndToEnd, ExampleTreeTable) {
  fs::copy(EXAMPLES_DIR, drive_c_, fs::copy_options::recursive |
                                       fs::copy_options::overwrite_existing);
  // Must come before the dump: it writes the _dat/dosmgr.dat that the viewer opens when it is
  // given no file.
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  Outcome result = zebdump({});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            host_lines("./_dat/dosmgr.dat: 5 records, 2032 bytes\n"
            "#  name            flag1  flag2  flag3  icon  path"
            "                   tail\n"
            "0  Editor          1      0      2      yes   "
            "C:\\TOOLS\\EDITOR.EXE    /N\n"
            "1  Calculator      0      0      1      yes   "
            "C:\\TOOLS\\CALC.COM\n"
            "2  Commander       1      1      0      yes   C:\\NC\\NC.EXE\n"
            "3  Word Processor  1      0      3      yes   "
            "C:\\WP\\WORDPROCESS.COM  /B, /Q\n"
            "4  Games Menu      0      1      0      no    "
            "C:\\GAMES\\MENU.BAT\n"));
}

// Converting what --list and --icons take out of a data file gives the same
// data file again.
TEST_F(ZebdumpEndToEnd, ListAndIconsRoundTrip) {
  // Editor and Twin share the base name EDITOR and so one icon file, NOICON has none, and Bare has
  // no path at all, which makes its icon file plain .icn.
  write("_dat/dosapp.lst",
        "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N, /X \r\n"
        "A very long name here,,, ,C:\\" + std::string(50, 'D') +
            "\\LONG.EXE\r\n"
        "Twin,x,y,z,D:\\OTHER\\EDITOR.COM\r\n"
        "No icon,1,1,1,NOICON.BAT\t" + std::string(45, 't') + "\r\n"
        "Bare\r\n");
  write("ICONS/editor.icn", std::string(200, 'e') + "longer");
  write("ICONS/DDDDDDDD.icn", std::string(200, 'l'));  // path cut to 39
  write("ICONS/.icn", std::string(200, 'b'));
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  const std::string first = read(drive_c_ / "_dat/dosmgr.dat");
  // Record 3 is left out, being the one without an icon file. 107 is the offset of has_icon within
  // a record.
  for (std::size_t i : {0u, 1u, 2u, 4u}) {
    EXPECT_EQ(first.at(492 + i * 308 + 107), 1) << "record " << i;
  }

  Outcome list = zebdump({"--list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // A list file's own line ends, on every host.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 5);
  // One CR for each of the five LFs, and none doubled, shows that standard output did not
  // translate the line ends.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\r'), 5);
  EXPECT_EQ(list.out.find("\r\r"), std::string::npos);
  // Opening a stream creates no directories, so _dat must exist before the list is written. The
  // viewer makes ICONS itself.
  fs::create_directories(base_ / "again/_dat");
  Outcome icons = zebdump({"--icons", (base_ / "again/ICONS").string()});
  ASSERT_EQ(icons.exit_code, 0) << icons.err;
  std::ofstream(base_ / "again/_dat/dosapp.lst", std::ios::binary) << list.out;

  RunOptions options;
  // The working directory stands for drive C, so this run converts the extracted list and icons
  // instead of the first ones.
  options.cwd = base_ / "again";
  ASSERT_EQ(run({"C:\\ICONS"}, options).exit_code, 0);
  EXPECT_EQ(read(base_ / "again/_dat/dosmgr.dat"), first);
}

TEST_F(ZebdumpEndToEnd, IconsGoOnlyIntoAnEmptyDirectory) {
  write("_dat/dosapp.lst", "Editor,1,0,2,EDITOR.EXE\r\n");
  write("ICONS/EDITOR.icn", std::string(200, 'e'));
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  Outcome result = zebdump({"--icons", "ICONS"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "zebdump: ICONS is not empty; icons go only into an empty or new "
            "directory\n");
  // The directory named is the converter's own input, and the refusal must leave the icon in it
  // untouched.
  EXPECT_EQ(read(drive_c_ / "ICONS/EDITOR.icn"), std::string(200, 'e'));
}

}  // namespace
}  // namespace kva2zeb
