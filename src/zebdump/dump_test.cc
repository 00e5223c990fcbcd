/*
 * Builds data files in memory and checks how they load, how they are shown and how they come
 * apart. A test that formats a file or takes it apart first passes its bytes through
 * load_data_file and works on the DumpedFile that this gives. The refusals share one test body,
 * run over a table of files and the exact message for each. The icon tests go one step further:
 * they write the parts into a fake file system and compare what then stands there, first with
 * names in bytes and then with Windows names.
 */
#include "zebdump/dump.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/data_file.h"
#include "testing/fake_file_system.h"
#include "testing/piece_file.h"
#include "testing/sample_data_files.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The sound data file of bytes, named name.
DumpedFile loaded(const std::string& bytes,
                  const std::string& name = "/x.dat") {
  PieceFile input(bytes, std::string::npos);
  DumpedFile file;
  std::string err;
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
  // return. After a failure the caller therefore goes on with whatever the loader left in file.
  EXPECT_EQ(load_data_file(&input, name, &file, &err), LoadStatus::kSound)
      << err;
  return file;
}

// Takes the data file of bytes apart and writes its icon files into /out,
// which is not there yet.
void write_icons(const std::string& bytes, FakeFileSystem* fs) {
  // Only the parent of /out is made here, so write_icon_files has to create /out itself.
  fs->add_directory("/");
  DataFileParts parts;
  std::string err;
  ASSERT_TRUE(take_apart(loaded(bytes), &parts, &err)) << err;
  // The fake stands in for both the file system and the creator, so that what is written can be
  // read back from fs->files. A failing ASSERT leaves only this helper, and the calling test still
  // runs on.
  ASSERT_TRUE(write_icon_files(parts.icons, "/out", fs, fs, &err)) << err;
}

// Swaps one byte and keeps the length, so the record count still fits the file. The index is not
// checked: offset must be below 1416, the size of a file with three records.
std::string three_with(std::size_t offset, char byte) {
  std::string bytes = three_records();
  bytes[offset] = byte;
  return bytes;
}

// zebdump reads one byte more than the longest data file, so that a longer
// file is told apart from one of exactly that length.
TEST(LoadDataFile, DamagedFileSaysWhatIsWrongWhere) {
  // 37452 is the size with 120 records: 492 bytes before the records and 120 * 308 for them. From
  // one byte more the message can no longer give an exact size, since reading stops there.
  const std::pair<std::size_t, const char*> sizes[] = {
      {37452, "37452"}, {37453, "more than 37452 bytes"}};
  for (const auto& [size, told] : sizes) {
    std::string bytes = three_records();
    // The added bytes are zeros and the header still counts 3 records, so the surplus begins at
    // 492 + 3 * 308 = 1416, the offset that the message names.
    bytes.resize(size);
    PieceFile input(bytes, std::string::npos);
    DumpedFile file;
    std::string err;
    EXPECT_EQ(load_data_file(&input, "/x.dat", &file, &err),
              LoadStatus::kUnsound);
    EXPECT_EQ(err, std::string("/x.dat: byte 1416: record count 3 needs 1416 "
                               "bytes, the file has ") +
                       told);
  }
}

TEST(LoadDataFile, ReadsTheLongestFileWhole) {
  DataFile header;
  header.slots.resize(120);
  for (DataRecord& r : header.slots) r.name = "App";
  const std::string table = format_table(loaded(encode_data_file(header)));
  // Compares only the summary line, which ends at the first line break; the 120 table rows stay
  // out of it.
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "/x.dat: 120 records, 37452 bytes");
}

// The file name and the DOS texts take different routes. In the name, valid UTF-8 passes and the
// stray 0xFF becomes U+FFFD; in a DOS text each byte becomes its code page 437 character, so a tab
// shows as a circle. The size is 492 + 308 = 800, and the icon's 200 bytes make 400 hex digits:
// "ab" and 398 zeros.
TEST(FormatJson, ShowsCodePage437AndValidUtf8) {
  // A host name in UTF-8 (U+00DC) and a byte that is no UTF-8.
  EXPECT_EQ(format_json(loaded(awkward_record(), "/Spiele \xc3\x9c\xff/x.dat")),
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

struct RefusalCase {
  // file is a plain function pointer, so the lambdas in the table cannot capture anything; the
  // bytes are built only when the test calls it. message leaves out the file name, which the test
  // puts in front.
  const char* label;
  std::string (*file)();
  const char* message;
};

class TakeApartRefusalTest : public testing::TestWithParam<RefusalCase> {};

// The list and the icons give a file back only together, so taking a file
// apart refuses what the pair cannot give back.
TEST_P(TakeApartRefusalTest, Refuses) {
  const RefusalCase& c = GetParam();
  DataFileParts parts;
  std::string err;
  // loaded() expects a sound file, so each case must pass the loader's checks and be refused by
  // take_apart alone.
  EXPECT_FALSE(take_apart(loaded(c.file()), &parts, &err));
  EXPECT_EQ(err, std::string("/x.dat: ") + c.message);
}

// Offsets are written as 492 + index * 308 + offset in the record, so that a case shows which
// record it damages: 492 + 2 * 308 + 105 is byte 1213, in record 2.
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
                      // The comma is in the second record, so the message must carry the index of
                      // the failing record and not just 0.
                      std::vector<DataRecord> records(2);
                      records[0].name = "Fine";
                      records[1].name = "A,B";
                      return data_file_of(records);
                    },
                    "record 1: name holds a comma, so no list line gives it"},
        RefusalCase{"utf8_mark_opening_the_first_name",
                    [] {
                      // The first name opens the list, where these three bytes would be taken for
                      // a mark of the whole text. The t after \xBF is no hex digit and so ends the
                      // escape; a letter from a to f would become part of it.
                      std::vector<DataRecord> records(1);
                      records[0].name = "\xEF\xBB\xBFt";
                      return data_file_of(records);
                    },
                    "record 0: name begins with the UTF-8 byte order mark, "
                    "so no list line gives it"},
        RefusalCase{"part_of_an_icon_up_to_its_last_byte",
                    [] {
                      // The numbers in braces are the icon bytes set to 1. With byte 199 set, the
                      // file up to the last nonzero byte would have all 200 bytes, just like that
                      // of a whole icon, and the flag 0 would be lost.
                      return data_file_of({app_record("ED.EXE", 0, {0, 199})});
                    },
                    "record 0: has_icon is 0 but the icon's 200th byte is "
                    "not 0, so no icon file gives it"},
        RefusalCase{"one_name_two_whole_icons",
                    [] {
                      // Directory and extension do not count for the icon's name, so both paths
                      // lead to ED.icn, once all zeros and once with byte 5 set.
                      return data_file_of(
                          {app_record("C:\\A\\ED.EXE", 1),
                           app_record("C:\\B\\ED.COM", 1, {5})});
                    },
                    "records 0 and 1 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{"one_name_a_whole_icon_and_none",
                    [] {
                      // A record without an icon conflicts too: ED.icn, written for record 1,
                      // would also be found for record 2. Record 0 is unrelated and moves the pair
                      // to 1 and 2.
                      return data_file_of({app_record("OK.EXE", 0),
                                           app_record("ED.EXE", 1),
                                           app_record("X:ED", 0)});
                    },
                    "records 1 and 2 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{"one_name_part_of_an_icon_and_none",
                    [] {
                      // Record 0 needs a file of four bytes, which would give record 1 those bytes
                      // as well.
                      return data_file_of({app_record("ED.EXE", 0, {3}),
                                           app_record("ED.COM", 0)});
                    },
                    "records 0 and 1 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{"one_name_the_same_bytes_whole_and_not",
                    [] {
                      // The icon bytes are equal, yet the files are not: the whole icon takes 200
                      // bytes, the other ends after byte 3 with 4 bytes.
                      return data_file_of({app_record("ED.EXE", 1, {3}),
                                           app_record("ED.COM", 0, {3})});
                    },
                    "records 0 and 1 both need ED.icn but hold different "
                    "icons"},
        RefusalCase{"names_that_differ_in_case",
                    [] {
                      return data_file_of({app_record("C:\\A\\ED.EXE", 1),
                                           app_record("c:\\b\\eD.com", 0)});
                    },
                    "records 0 and 1 need ED.icn and eD.icn, one file to "
                    "DOS, but hold different icons"},
        // A host that names files in bytes writes record 0's icon as
        // MEN\xE2\x8C\x90.icn, which is what it tries for record 1 after
        // MEN\xA9.icn: the UTF-8 form of 0xA9 in code page 437.
        RefusalCase{"a_name_as_the_utf8_of_another",
                    [] {
                      // The message shows each byte of a name as its code page 437 character, so
                      // record 0's three bytes appear as three characters and record 1's single
                      // 0xA9 as one.
                      return data_file_of(
                          {app_record("C:\\MEN\xe2\x8c\x90.EXE", 0, {3}),
                           app_record("C:\\GAMES\\MEN\xa9.BAT", 0)});
                    },
                    "records 0 and 1 need MEN\xce\x93\xc3\xae\xc3\x89.icn "
                    "and MEN\xe2\x8c\x90.icn, which a host directory can "
                    "answer with one file, but hold different icons"},
        // 0x81 and 0x9A are u umlaut in either case.
        RefusalCase{"names_that_differ_in_case_to_windows",
                    [] {
                      // Here both records need a file of their own. Were one of them without an
                      // icon, the pair would pass, as the ONE names do in GiveEachIconBack.
                      return data_file_of({app_record("MEN\x81.EXE", 1),
                                           app_record("NONE.EXE", 0),
                                           app_record("MEN\x9a", 0, {3})});
                    },
                    "records 0 and 2 need MEN\xc3\xbc.icn and MEN\xc3\x9c.icn, "
                    "one file name to Windows, but both have an icon"}),
    case_label<RefusalCase>);

std::map<std::string, std::string> files_in_out(const FakeFileSystem& fs) {
  std::map<std::string, std::string> written;
  for (const auto& [path, contents] : fs.files) {
    // rfind with position 0 tests for the prefix alone. Cutting its five characters turns
    // /out/ED.icn into ED.icn.
    if (path.rfind("/out/", 0) == 0) written[path.substr(5)] = contents;
  }
  return written;
}

// Every icon, whole or not, goes into the one file from which the icon
// loader gives it to each of its records, whatever case their names use.
// Names that only some hosts take for one keep a file each, and of names
// that Windows takes for one, one may have an icon.
TEST(IconFiles, GiveEachIconBack) {
  FakeFileSystem fs;
  // Ten records give six files: the two ED names share one under the first spelling, both NONE
  // records and ONE\x9a need none, and ZERO gets one because its flag is set though its bytes are
  // all zero.
  write_icons(data_file_of(
                  {app_record("C:\\A\\ED.EXE", 1, {0, 199}),
                   app_record("c:\\b\\Ed.com", 1, {0, 199}),
                   app_record("PART.EXE", 0, {0, 5}), app_record("ZERO.EXE", 1),
                   app_record("NONE.EXE", 0), app_record("D:NONE", 0),
                   app_record("MEN\xa9.EXE", 1, {0, 199}),
                   app_record("MEN\xe2\x8c\x90.COM", 1, {0, 199}),
                   app_record("ONE\x81.EXE", 1), app_record("ONE\x9a.EXE", 0)}),
              &fs);
  std::string ed(200, '\0');
  ed.front() = ed.back() = 1;
  // PART stops after byte 5, its last nonzero one. Its length 6 is given because the literal holds
  // zero bytes, at the first of which the string would otherwise end.
  EXPECT_EQ(files_in_out(fs), (std::map<std::string, std::string>{
                                  {"ED.icn", ed},
                                  {"MEN\xa9.icn", ed},
                                  {"MEN\xe2\x8c\x90.icn", ed},
                                  {"ONE\x81.icn", std::string(200, '\0')},
                                  {"PART.icn", std::string("\1\0\0\0\0\1", 6)},
                                  {"ZERO.icn", std::string(200, '\0')}}));
}

// A host that names files in Unicode finds an icon by the code page 437
// characters of its name, and cannot name some.
TEST(IconFiles, OnAUnicodeHost) {
  FakeFileSystem fs;
  fs.windows_names = true;
  write_icons(data_file_of({app_record("MEN\xa9.EXE", 1)}), &fs);
  EXPECT_EQ(files_in_out(fs),
            (std::map<std::string, std::string>{
                {"MEN\xe2\x8c\x90.icn", std::string(200, '\0')}}));

  // After the drive letter is dropped, the first path still holds a colon in its name; the second
  // holds a control byte, which the message shows as its graphic character.
  for (auto [path, reason] :
       {std::pair<std::string, std::string>{
            "C:\\A:B.EXE",
            "A:B.icn in /new: a Windows file name cannot hold :"},
        {"\x01.EXE",
         "\xe2\x98\xba.icn in /new: a Windows file name cannot hold the "
         "control character 0x01"}}) {
    fs.add_directory("/");
    DataFileParts parts;
    std::string err;
    // OK.EXE has a name that Windows accepts, and taking the file apart succeeds, since the parts
    // do not depend on the host. Only writing them can fail.
    ASSERT_TRUE(take_apart(
        loaded(data_file_of({app_record("OK.EXE", 1), app_record(path, 1)})),
        &parts, &err))
        << err;
    EXPECT_FALSE(write_icon_files(parts.icons, "/new", &fs, &fs, &err));
    EXPECT_EQ(err, "cannot create the icon file " + reason);
    // The directory must still be absent: the names are all checked before anything is made, so
    // the good icon leaves no trace either.
    EXPECT_FALSE(fs.exists("/new"));
  }
}

}  // namespace
}  // namespace kva2zeb
