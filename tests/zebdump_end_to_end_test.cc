// Runs the real viewer, on data files that the real converter writes and on
// files of its own, and checks its exact output and exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/data_file.h"
#include "platform/host_console.h"
#include "testing/end_to_end.h"
#include "testing/fat_tools.h"
#include "testing/sample_data_files.h"
#include "testing/test_support.h"
#include "testing/version_text.h"

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

// The table of awkward_record() without its first line. The tab is U+25CB, 0x81
// U+00FC (u umlaut), 0xFF U+00A0 (no-break space), 0xE9 U+0398 (Theta), 0xC9
// U+2554 (a box corner), ESC U+2190 (arrow) and DEL U+2302 (house); the columns
// count characters.
constexpr const char* kAwkwardTable =
    "#  name            flag1  flag2  flag3  icon  path        tail\n"
    "0  Tab\xe2\x97\x8bhere \"q\" \xc3\xbc  1      -      \xc2\xa0      part  "
    "C:\\\xce\x98T\xe2\x95\x94.EXE  \xe2\x86\x90[2J\xe2\x8c\x82\n";

class ZebdumpEndToEnd : public EndToEndTest {
 protected:
  Outcome zebdump(const std::vector<std::string>& args,
                  RunOptions options = {}) {
    return run_program(ZEBDUMP_BINARY, args, std::move(options));
  }
};

TEST_F(ZebdumpEndToEnd, ExampleTreeTable) {
  fs::copy(EXAMPLES_DIR, drive_c_,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  Outcome result = zebdump({});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out,
            with_host_line_ends(
                native("./_dat/dosmgr.dat") +
                ": 5 records, 2032 bytes\n"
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
  write("_dat/dosapp.lst",
        "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N, /X \r\n"
        "A very long name here,,, ,C:\\" +
            std::string(50, 'D') +
            "\\LONG.EXE\r\n"
            "Twin,x,y,z,D:\\OTHER\\EDITOR.COM\r\n"
            "No icon,1,1,1,NOICON.BAT\t" +
            std::string(45, 't') +
            "\r\n"
            "Part,,,,C:\\P\\PART.EXE\r\n"
            "Other case,,,,c:\\x\\Editor.bat\r\n"
            "Bare\r\n");
  write("ICONS/editor.icn", std::string(200, 'e') + "longer");
  write("ICONS/DDDDDDDD.icn", std::string(200, 'l'));  // path cut to 39
  write("ICONS/part.icn", std::string("pa\0rt\0\0", 7));
  write("ICONS/.icn", std::string(200, 'b'));
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  const std::string first = read(drive_c_ / "_dat/dosmgr.dat");
  for (std::size_t i : {0u, 1u, 2u, 5u, 6u}) {
    EXPECT_EQ(first.at(492 + i * 308 + 107), 1) << "record " << i;
  }
  EXPECT_EQ(first.substr(492 + 4 * 308 + 107, 6), std::string("\0pa\0rt", 6));

  // The list reader drops CR bytes, so the round trip alone does not see
  // them.
  Outcome list = zebdump({"--list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N, /X \r\n"
            "A very long name ,,, ,C:\\" +
                std::string(36, 'D') +
                "\r\n"
                "Twin,x,y,z,D:\\OTHER\\EDITOR.COM\r\n"
                "No icon,1,1,1,NOICON.BAT " +
                std::string(39, 't') +
                "\r\n"
                "Part,,,,C:\\P\\PART.EXE\r\n"
                "Other case,,,,c:\\x\\Editor.bat\r\n"
                "Bare,,,,\r\n");
  fs::create_directories(base_ / "again/_dat");
  Outcome icons = zebdump({"--icons", (base_ / "again/ICONS").string()});
  ASSERT_EQ(icons.exit_code, 0) << icons.err;
  EXPECT_EQ(read(base_ / "again/ICONS/PART.icn"), std::string("pa\0rt", 5));
  std::ofstream(base_ / "again/_dat/dosapp.lst", std::ios::binary) << list.out;

  RunOptions options;
  options.cwd = base_ / "again";
  ASSERT_EQ(run({"C:\\ICONS"}, options).exit_code, 0);
  EXPECT_EQ(read(base_ / "again/_dat/dosmgr.dat"), first);
}

// A file far longer than any data file costs no more memory than the longest
// one: it fails on the first bytes past that.
TEST_F(ZebdumpEndToEnd, HugeFileFailsWithinLittleMemory) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << kNoAddressSpaceLimit;
  const fs::path huge = base_ / "huge.dat";
  std::ofstream(huge, std::ios::binary) << three_records().substr(0, 492);
  fs::resize_file(huge, std::uintmax_t{4} << 30);  // sparse: costs no disk
  RunOptions options;
  options.address_space_limit = 64 << 20;
  Outcome result = zebdump({huge.string()}, options);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "zebdump: " + huge.string() +
                            ": byte 1416: record count 3 needs 1416 bytes, "
                            "the file has more than 37452 bytes\n");
}

// Output larger than the stream's buffer fails in the write, not the flush.
TEST_F(ZebdumpEndToEnd, StandardOutputThatFailsIsTrouble) {
  if (kWindowsHost) GTEST_SKIP() << "Windows has no device that is always full";
  // 120 empty records: far more JSON than a stream buffers.
  std::string records(492 + 120 * 308, '\0');
  records.replace(0, 8, "ZEB.DATA");
  records[10] = 120;
  const fs::path data = base_ / "full.dat";
  std::ofstream(data, std::ios::binary) << records;
  for (const char* mode : {"--version", "--json"}) {
    RunOptions options;
    options.stdout_path = "/dev/full";
    std::vector<std::string> args = {mode};
    if (std::string(mode) == "--json") args.push_back(data.string());
    Outcome result = zebdump(args, options);
    EXPECT_EQ(result.exit_code, 2) << mode;
    EXPECT_EQ(result.err,
              "zebdump: cannot write to standard output: No space left on "
              "device\n")
        << mode;
  }
}

// The command line names the drives over the variables, and -v says so; a
// --partition of a directory is bad usage.
TEST_F(ZebdumpEndToEnd, DrivesFromTheCommandLine) {
  write("_dat/dosapp.lst", "Editor\r\n");
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  RunOptions elsewhere;
  elsewhere.cwd = base_;
  elsewhere.env = {"KVA2ZEB_DRIVE_C=" + (base_ / "none").string()};
  const std::string root = drive_c_.string();
  Outcome result = zebdump({"-vdC=" + root}, elsewhere);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(
      result.err.rfind(
          "zebdump: drive C: is " + root + " (--drive)\nzebdump: read ", 0),
      0u)
      << result.err;
  EXPECT_NE(result.out.find(with_host_line_ends(": 1 record, 800 bytes\n")),
            std::string::npos)
      << result.out;

  result = zebdump({"--drive", "c=" + root, "--partition=C=1"}, elsewhere);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "zebdump: --partition C=1: drive C: is " + root +
                            " (--drive), a directory, which has no "
                            "partitions\n"
                            "zebdump: hint: leave out --partition C=1, or name "
                            "a disk image with --drive C=IMAGE\n");
}

TEST_F(ZebdumpEndToEnd, HelpAndVersionOnStandardOutput) {
  Outcome version = zebdump({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, with_host_line_ends(pinned_version_text("zebdump")));
  EXPECT_EQ(version.err, "");

  Outcome help = zebdump({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: zebdump ", 0), 0u) << help.out;
  for (const char* promised :
       {"--json", "--list", "--icons DIR", "--icons=DIR", "-h, ", "-V, ",
        "- for standard input", "c:\\_dat\\dosmgr.dat",
        "KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z", "KVA2ZEB_DRIVE_C",
        "code page 437", "0 done", "1 the file", "2 bad usage"}) {
    EXPECT_NE(help.out.find(promised), std::string::npos) << promised;
  }
  // The Windows programs' own way of asking, where it cannot be a file.
  EXPECT_EQ(help.out.find("/?") != std::string::npos, kWindowsHost);
  Outcome slash = zebdump({"/?"});
  EXPECT_EQ(slash.exit_code, kWindowsHost ? 0 : 2);
  EXPECT_EQ(slash.out, kWindowsHost ? help.out : "");
}

// The table shows a host directory as the host spells it, and the DOS texts
// as code page 437 shows them.
TEST_F(ZebdumpEndToEnd, TableOfANonAsciiHostDirectory) {
  const fs::path dir = base_ / fs::u8path("Spiele \xc3\x9c");  // U+00DC
  fs::create_directories(dir);
  std::ofstream(dir / "x.dat", std::ios::binary) << awkward_record();
  const std::string path = (dir / "x.dat").u8string();
  Outcome result = zebdump({path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, with_host_line_ends(path + ": 1 record, 800 bytes\n" +
                                            kAwkwardTable));
}

// Standard input is read in binary, so that no CR LF or Ctrl-Z of the file
// is changed on its way in.
TEST_F(ZebdumpEndToEnd, DashReadsStandardInputExactly) {
  DataFile header;
  header.slots.resize(1);
  header.slots[0].name = "CR LF";
  header.slots[0].path = "X.EXE";
  header.slots[0].tail = "\r\n\x1a";
  std::ofstream(base_ / "in.dat", std::ios::binary) << encode_data_file(header);
  RunOptions options;
  options.stdin_path = base_ / "in.dat";
  Outcome result = zebdump({"-"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // CR, LF and Ctrl-Z as U+266A, U+25D9 and U+2192.
  EXPECT_EQ(result.out, with_host_line_ends(
                            "standard input: 1 record, 800 bytes\n"
                            "#  name   flag1  flag2  flag3  icon  path   tail\n"
                            "0  CR LF  -      -      -      no    X.EXE  "
                            "\xe2\x99\xaa\xe2\x97\x99\xe2\x86\x92\n"));
}

struct FileKindCase {
  const char* label;
  std::vector<std::string> args;
  void (*make)(const fs::path& file);  // the file that args name
  bool made_by_tools;
  int exit_code;
  const char* err;
};

class ZebdumpFileKindEndToEnd
    : public ZebdumpEndToEnd,
      public testing::WithParamInterface<FileKindCase> {};

// What --check and a file that is no data file print: nothing on standard
// output, and each line of a message behind the program's name.
TEST_P(ZebdumpFileKindEndToEnd, TellsOnlyOnStandardError) {
  const FileKindCase& c = GetParam();
  if (c.made_by_tools) SKIP_WITHOUT_FAT_TOOLS();
  c.make(drive_c_ / c.args.back());
  Outcome result = zebdump(c.args);
  EXPECT_EQ(result.exit_code, c.exit_code);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZebdumpFileKindEndToEnd,
    testing::Values(
        FileKindCase{"check_of_a_sound_file",
                     {"--check", "x.dat"},
                     [](const fs::path& p) { write_file(p, three_records()); },
                     false,
                     0,
                     ""},
        FileKindCase{"check_of_a_damaged_file",
                     {"--check", "x.dat"},
                     [](const fs::path& p) {
                       write_file(p, three_records().substr(0, 1000));
                     },
                     false,
                     1,
                     "zebdump: x.dat: byte 1000: record count 3 needs 1416 "
                     "bytes, the file has 1000\n"},
        FileKindCase{"fat_volume",
                     {"disk.img"},
                     [](const fs::path& p) {
                       make_volume(FatKind::kFloppy12, p.string());
                     },
                     true,
                     1,
                     "zebdump: disk.img is a disk image\n"
                     "zebdump: hint: zebdump --drive C=disk.img shows its "
                     "C:\\_DAT\\DOSMGR.DAT\n"},
        FileKindCase{
            "list",
            {"dosapp.lst"},
            [](const fs::path& p) { write_file(p, "Editor,1,0,2,ED.EXE\r\n"); },
            false,
            1,
            "zebdump: dosapp.lst is not a data file (it looks like "
            "an application list)\n"}),
    case_label<FileKindCase>);

TEST_F(ZebdumpEndToEnd, IconsGoOnlyIntoAnEmptyDirectory) {
  write("_dat/dosapp.lst", "Editor,1,0,2,EDITOR.EXE\r\n");
  write("ICONS/EDITOR.icn", std::string(200, 'e'));
  ASSERT_EQ(run({"C:\\ICONS"}).exit_code, 0);
  Outcome result = zebdump({"--icons", "ICONS"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "zebdump: ICONS is not empty; icons go only into an empty or new "
            "directory\n");
  EXPECT_EQ(read(drive_c_ / "ICONS/EDITOR.icn"), std::string(200, 'e'));
}

}  // namespace
}  // namespace kva2zeb
