/*
 * Checks, case by case, how application list text becomes entries and how a data record becomes a
 * list line again. The split cases run twice against one expected entry: straight through
 * parse_list_line, and through read_list_text with the bytes handed over in pieces of different
 * sizes. Further tables fix which lines of a whole list become entries, how the remaining lines
 * are counted, and what is reported of marked text that code page 437 cannot hold. The last table
 * sends records through list_line_for and then back through parse_list_line, so the two must stay
 * inverses. Each test makes its own file, table and counters, so the order of the tests does not
 * matter.
 */
#include "formats/app_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "testing/piece_file.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

using namespace std::string_literals;

// Makes the mask that cut_fields uses, so expected values can be joined with |. kPath is 4, which
// gives 16; the three flags together give 2 + 4 + 8 = 14.
constexpr unsigned bit(ListField field) { return 1u << field; }

// All that an entry holds, to compare whole entries.
auto contents(const ListEntry& e) {
  // make_tuple copies the strings, so the result outlives a temporary entry such as one built from
  // a braced list in the call. A field added to ListEntry has to be added here too, or whole-entry
  // comparisons silently pass over it.
  return std::make_tuple(e.name, e.flag1, e.flag2, e.flag3, e.path, e.tail,
                         e.cut_fields, e.cut_at_nul);
}

// Puts a read boundary between every two bytes, and so inside CR LF pairs, UTF-8 sequences and the
// byte order mark.
constexpr std::size_t kByteByByte = 1;
// Larger than any text here, so the piece size does not limit a read; the reader's own buffer
// still does.
constexpr std::size_t kAllAtOnce = SIZE_MAX;

// Leaves out the encoding argument, so these readings also cover the default of nullptr, including
// for marked and UTF-16 text.
std::vector<ListEntry> read_in_pieces(const std::string& text,
                                      std::size_t piece, UnreadLines* unread) {
  PieceFile file(text, piece);
  std::vector<ListEntry> table;
  std::string err;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a vector. After a failed read the table comes back as it stands, so callers
  // assert its size before they index it.
  EXPECT_TRUE(read_list_text(&file, &table, unread, &err)) << err;
  return table;
}

// No test body reads the label. The suite passes case_label as its name generator, and GoogleTest
// needs generated names to be unique within the suite and made of letters, digits and underscores.
// An expected entry that lists only six strings takes the default members, so it also demands that
// nothing was cut and no NUL was met.
struct ParseCase {
  const char* label;
  std::string line;
  ListEntry expected;  // cut_fields and cut_at_nul included
};

// Both tests below use this fixture, so each case added to the suite is run through the parser and
// through the reader.
class ParseListLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseListLineTest, SplitsIntoFields) {
  const ParseCase& c = GetParam();
  ListEntry entry;
  parse_list_line(c.line, &entry);
  EXPECT_EQ(contents(entry), contents(c.expected));
}

// The reader splits a line as parse_list_line does however its bytes come.
TEST_P(ParseListLineTest, ReaderSplitsTheSameInAnyPieces) {
  const ParseCase& c = GetParam();
  // The reader gives these three bytes a meaning of its own: it drops CR, ends the line at LF and
  // ends the text at Ctrl-Z. A case holding one would not reach the split as the same line, so the
  // two tests could not share an expected entry. NUL is allowed, since both treat it alike.
  ASSERT_EQ(c.line.find_first_of("\r\n\x1a"), std::string::npos);
  // Pieces of three join some neighbouring bytes and part others: "Editor,1," arrives as "Edi",
  // "tor" and ",1,", so a field ends now at the edge of a read and now inside one.
  for (std::size_t piece : {kByteByByte, std::size_t{3}, kAllAtOnce}) {
    UnreadLines unread;
    // The LF is added here because the cases hold the line as parse_list_line takes it, without
    // its end.
    std::vector<ListEntry> table =
        read_in_pieces(c.line + "\n", piece, &unread);
    // An empty line could not be a case of this suite: it ends the list and gives no entry, so the
    // table would have size 0.
    ASSERT_EQ(table.size(), 1u) << "pieces of " << piece;
    EXPECT_EQ(contents(table[0]), contents(c.expected))
        << "pieces of " << piece;
  }
}

// The longest name that fits, kListNameSize - 1 bytes. Names, paths and tails are filled with
// different letters, so a value that lands in the wrong field fails the comparison.
const std::string k17(17, 'n');
// The longest path that fits, kListPathSize - 1 bytes; a tail has the same limit.
const std::string k59(59, 'p');

// Only the first four commas separate fields: "E,1,0,2,A,B.EXE t,u" gives the path "A,B.EXE" and
// the tail "t,u". A value that is too long loses its end, but the split goes on at the next
// separator, so 5000 n's still leave flag1 as "1". The width cases stand one under, at and one
// over the limit, and only the last sets a bit. Texts with a NUL need an explicit length, such as
// 15 for "Edi\0tor,1,0,2,X", or the s suffix, since a plain literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseListLineTest,
    testing::Values(
        ParseCase{"full_line",
                  "Editor,1,0,2,C:\\TOOLS\\ED.EXE /N, /X",
                  {"Editor", "1", "0", "2", "C:\\TOOLS\\ED.EXE", "/N, /X"}},
        ParseCase{"empty_flags",
                  "Editor,,,,C:\\ED.EXE",
                  {"Editor", "", "", "", "C:\\ED.EXE", ""}},
        ParseCase{"name_only", "Editor", {"Editor", "", "", "", "", ""}},
        ParseCase{
            "leading_comma", ",1,0,2,X.EXE", {"", "1", "0", "2", "X.EXE", ""}},
        ParseCase{"line_ends_after_comma",
                  "Editor,1,",
                  {"Editor", "1", "", "", "", ""}},
        ParseCase{"line_ends_at_flag3",
                  "Editor,1,0,2",
                  {"Editor", "1", "0", "2", "", ""}},
        ParseCase{"tail_keeps_trailing_blank",
                  "E,1,0,2,X.EXE /N ",
                  {"E", "1", "0", "2", "X.EXE", "/N "}},
        ParseCase{"blanks_before_path",
                  "E,1,0,2,   X.EXE",
                  {"E", "1", "0", "2", "X.EXE", ""}},
        ParseCase{"blanks_after_path_only",
                  "E,1,0,2,X.EXE   ",
                  {"E", "1", "0", "2", "X.EXE", ""}},
        ParseCase{"tab_before_tail",
                  "E,1,0,2,X.EXE\t\t/N",
                  {"E", "1", "0", "2", "X.EXE", "/N"}},
        ParseCase{"whitespace_kinds_before_path",
                  "E,1,0,2,\t\v\f X.EXE",
                  {"E", "1", "0", "2", "X.EXE", ""}},
        ParseCase{"blank_kept_in_name",
                  "Editor ,1,0,2,X",
                  {"Editor ", "1", "0", "2", "X", ""}},
        ParseCase{
            "blank_is_a_flag", "E, ,0,2,X", {"E", " ", "0", "2", "X", ""}},
        ParseCase{"comma_in_path",
                  "E,1,0,2,A,B.EXE t,u",
                  {"E", "1", "0", "2", "A,B.EXE", "t,u"}},
        ParseCase{"nul_ends_split_text",
                  std::string("Edi\0tor,1,0,2,X", 15),
                  {"Edi", "", "", "", "", "", 0, true}},
        ParseCase{"nul_alone_gives_no_name",
                  std::string(1, '\0'),
                  {"", "", "", "", "", "", 0, true}},
        ParseCase{
            "nul_after_cut_tail",
            "E,1,0,2,P " + std::string(70, 't') + '\0' + "x",
            {"E", "1", "0", "2", "P", std::string(59, 't'), bit(kTail), true}},
        ParseCase{"nul_in_blanks_before_path",
                  "E,1,0,2, \0X.EXE"s,
                  {"E", "1", "0", "2", "", "", 0, true}},
        ParseCase{"blanks_only_after_flags",
                  "E,1,0,2,  \t ",
                  {"E", "1", "0", "2", "", ""}},
        ParseCase{"long_path_cut_then_tail",
                  "E,1,0,2," + std::string(5000, 'p') + "\t/N",
                  {"E", "1", "0", "2", k59, "/N", bit(kPath)}},
        ParseCase{"high_bytes_pass",
                  "\xe9\x80,\xff,0,2,\x81.EXE \xfe",
                  {"\xe9\x80", "\xff", "0", "2", "\x81.EXE", "\xfe"}},
        ParseCase{"fields_at_width",
                  k17 + ",1,0,2," + k59 + " " + std::string(59, 't'),
                  {k17, "1", "0", "2", k59, std::string(59, 't')}},
        ParseCase{"fields_one_under",
                  k17.substr(1) + ",1,0,2," + k59.substr(1) + " t",
                  {k17.substr(1), "1", "0", "2", k59.substr(1), "t"}},
        ParseCase{"name_one_over",
                  k17 + "X,1,0,2,P T",
                  {k17, "1", "0", "2", "P", "T", bit(kName)}},
        ParseCase{"flags_over",
                  "E,10,ab,xyz,P",
                  {"E", "1", "a", "x", "P", "",
                   bit(kFlag1) | bit(kFlag2) | bit(kFlag3)}},
        ParseCase{"path_one_over",
                  "E,1,0,2," + k59 + "X /N",
                  {"E", "1", "0", "2", k59, "/N", bit(kPath)}},
        ParseCase{"tail_one_over",
                  "E,1,0,2,P " + std::string(60, 't'),
                  {"E", "1", "0", "2", "P", std::string(59, 't'), bit(kTail)}},
        ParseCase{"very_long_name_keeps_other_fields",
                  std::string(5000, 'n') + ",1,0,2,X.EXE /N",
                  {k17, "1", "0", "2", "X.EXE", "/N", bit(kName)}}),
    case_label<ParseCase>);

// The table of whole lists below compares only names with written values, so the tail is checked
// here: the CR before the LF must not stay at its end.
TEST(ReadListText, DropsCarriageReturnsAnywhere) {
  UnreadLines unread;
  const std::vector<ListEntry> table =
      read_in_pieces("Ed\rit\ror,1,0,2,X.EXE /N\r\n", kAllAtOnce, &unread);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].name, "Editor");
  EXPECT_EQ(table[0].tail, "/N");
}

using Names = std::vector<std::string>;

// The names of the lines that app_lines(0, count) gives.
Names app_names(int count) {
  // Numbering starts at 0, so the last name of a full table of 128 entries is App127.
  Names names;
  for (int i = 0; i < count; ++i) names.push_back("App" + std::to_string(i));
  return names;
}

// Only the names and the counts are compared with values written in the case. The other fields are
// compared just between the two readings, so a case about how a line splits belongs in ParseCase.
struct ReadCase {
  const char* label;
  std::string list;
  Names names;         // of the entries read, in their order
  UnreadLines unread;  // past_entry_limit, empty_line, after_empty_line
};

class ReadListTextTest : public testing::TestWithParam<ReadCase> {};

// Read a byte at a time or all at once, a list gives the same entries and
// the same counts of the lines it passes over.
TEST_P(ReadListTextTest, SameInAnyPiecesAndCountsWhatItLeaves) {
  const ReadCase& c = GetParam();
  // Each reading has its own counters, so a count from the first cannot make up for one missing in
  // the second.
  UnreadLines whole_unread, bytes_unread;
  const std::vector<ListEntry> whole =
      read_in_pieces(c.list, kAllAtOnce, &whole_unread);
  const std::vector<ListEntry> bytes =
      read_in_pieces(c.list, kByteByByte, &bytes_unread);
  // Both sizes are asserted before the loop, which indexes three vectors without bounds checks.
  ASSERT_EQ(whole.size(), c.names.size());
  ASSERT_EQ(bytes.size(), c.names.size());
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    EXPECT_EQ(whole[i].name, c.names[i]) << "entry " << i;
    // The whole-text reading is tied to the expected names above, and the byte-wise reading is
    // tied to it in every field.
    EXPECT_EQ(contents(bytes[i]), contents(whole[i])) << "entry " << i;
  }
  for (const UnreadLines& unread : {whole_unread, bytes_unread}) {
    EXPECT_EQ(unread.past_entry_limit, c.unread.past_entry_limit);
    EXPECT_EQ(unread.empty_line, c.unread.empty_line);
    EXPECT_EQ(unread.after_empty_line, c.unread.after_empty_line);
  }
}

// Blank lines after the empty line count only when a later line holds more: after "A\n\n", the
// text " \nB\n \n" counts 2. In the block cases 63 x's and an LF fill 64 bytes, so the next line
// starts a new block; 61 x's with CR, LF, CR fill it too, but the y that follows keeps that line
// from being empty. Cutting comes after conversion: 20 two-byte characters become 17 bytes, not 8
// characters and a half. Some literals are broken in two because a hex escape would swallow a
// following B, C or E, and "\0" a following digit.
INSTANTIATE_TEST_SUITE_P(
    Lists, ReadListTextTest,
    testing::Values(
        ReadCase{"empty_text", "", {}, {}},
        ReadCase{"utf8_mark_dropped",
                 "\xEF\xBB\xBF"
                 "Editor\nCalc\n",
                 {"Editor", "Calc"},
                 {}},
        ReadCase{"utf8_marked_text_in_code_page_437",
                 "\xEF\xBB\xBF"
                 "M\xC3\xBCller\r\n\xE2\x95\x94\xC3\xA9\n",
                 {"M\x81ller", "\xC9\x82"},
                 {}},
        ReadCase{"utf8_marked_name_cut_by_characters",
                 "\xEF\xBB\xBF" + repeated("\xC3\xBC", 20) + ",1\n",
                 {std::string(17, '\x81')},
                 {}},
        ReadCase{"mark_not_first_stays_bytes",
                 "A\n\xEF\xBB\xBF"
                 "B\n",
                 {"A",
                  "\xEF\xBB\xBF"
                  "B"},
                 {}},
        ReadCase{"unmarked_utf8_stays_bytes",
                 "M\xC3\xBCller\n",
                 {"M\xC3\xBCller"},
                 {}},
        ReadCase{"mark_alone", "\xEF\xBB\xBF", {}, {}},
        // "Müller,1\r\nB\r\n\r\nC" as Notepad's "Unicode" saves it.
        ReadCase{"utf16_little_endian_in_code_page_437",
                 "\xFF\xFEM\0\xFC\0l\0l\0e\0r\0,\0"
                 "1\0\r\0\n\0"
                 "B\0\r\0\n\0\r\0\n\0C\0"s,
                 {"M\x81ller", "B"},
                 {0, 3, 1}},
        ReadCase{"utf16_big_endian_without_mark",
                 "\0E\0d\0,\0"
                 "1\0\n\0C\0\x1A\0D"s,
                 {"Ed", "C"},
                 {}},
        ReadCase{"last_line_without_lf", "A,1,0,2,X /N\nB,1", {"A", "B"}, {}},
        ReadCase{"empty_line_ends_list", "A\n\nB\nC", {"A"}, {0, 2, 2}},
        ReadCase{
            "cr_lf_empty_line_ends_list", "A\r\n\r\nC\r\n", {"A"}, {0, 2, 1}},
        ReadCase{"empty_line_first", "\nA\n", {}, {0, 1, 1}},
        ReadCase{"empty_line_last", "A\nB\n\n", {"A", "B"}, {0, 3, 0}},
        ReadCase{"empty_lines_after_it_are_nobodys_loss",
                 "A\n\n\n\r\n",
                 {"A"},
                 {0, 2, 0}},
        ReadCase{"blank_lines_at_the_end_are_not_counted",
                 "A\n\nB\n\n \t\r\n\n\v",
                 {"A"},
                 {0, 2, 1}},
        ReadCase{"blank_line_before_a_line_counts",
                 "A\n\n \nB\n \n",
                 {"A"},
                 {0, 2, 2}},
        ReadCase{"blank_lines_at_the_end_past_a_read",
                 "A\n\nB" + std::string(100000, ' ') + "\n" +
                     std::string(100000, '\n'),
                 {"A"},
                 {0, 2, 1}},
        ReadCase{"line_of_cr_is_empty", "A\r\n\r\r\nB\r\n", {"A"}, {0, 2, 1}},
        ReadCase{"line_of_blanks_is_not_empty", "   \nB\n", {"   ", "B"}, {}},
        ReadCase{"line_without_name_is_read", ",1\nB\n", {"", "B"}, {}},
        ReadCase{"line_of_nul_is_not_empty", "A\n\0\nB\n"s, {"A", "", "B"}, {}},
        ReadCase{"nul_ends_only_its_line", "A\0B\nC\n"s, {"A", "C"}, {}},
        ReadCase{"cr_inside_fields",
                 "Ed\rit\ror,1\r,0,2,X.EXE\r /N\r\n",
                 {"Editor"},
                 {}},
        ReadCase{"ctrl_z_ends_text_and_count",
                 "A\n\nB\n\x1a"
                 "C\nD\n",
                 {"A"},
                 {0, 2, 1}},
        ReadCase{"ctrl_z_after_lf_is_no_line", "A\n\x1a\n\nB", {"A"}, {}},
        ReadCase{"ctrl_z_inside_line",
                 "A\nB,1\x1a"
                 "C\n\nD\n",
                 {"A", "B"},
                 {}},
        ReadCase{"line_longer_than_read_buffer",
                 "A,1,0,2,X " + std::string(100000, 't') + "\n\nB",
                 {"A"},
                 {0, 2, 1}},
        ReadCase{"exactly_128_lines", app_lines(0, 128), app_names(128), {}},
        ReadCase{"exactly_128_then_empty_line",
                 app_lines(0, 128) + "\nXXXXXXXXXX\n",
                 app_names(128),
                 {0, 129, 1}},
        // Past the 128th line the lines are counted 64 bytes at a time,
        // the CR bytes left in; read a byte at a time, each byte is also a
        // read of its own.
        ReadCase{"past_128_empty_line_after_eight_bytes",
                 app_lines(0, 128) + "ABCDEFG\n\nXXXXXXXXXX\n",
                 app_names(128),
                 {1, 130, 1}},
        ReadCase{"past_128_cr_lf_cr_lf_is_empty_line",
                 app_lines(0, 128) + "A\r\nB\r\n\r\nC\r\nD\r",
                 app_names(128),
                 {2, 131, 2}},
        ReadCase{"past_128_crs_between_lfs_are_empty_line",
                 app_lines(0, 128) + "A\n" + std::string(100, '\r') + "\nB\n",
                 app_names(128),
                 {1, 130, 1}},
        ReadCase{"past_128_lf_ends_a_block_cr_lf_begins_the_next",
                 app_lines(0, 128) + std::string(63, 'x') + "\n\r\n",
                 app_names(128),
                 {1, 130, 0}},
        ReadCase{"past_128_lf_ends_a_block_lf_begins_the_next",
                 app_lines(0, 128) + std::string(63, 'x') + "\n\nB",
                 app_names(128),
                 {1, 130, 1}},
        ReadCase{"past_128_crs_run_to_the_end_of_a_block",
                 app_lines(0, 128) + std::string(62, 'x') + "\n\r\nB\n",
                 app_names(128),
                 {1, 130, 1}},
        ReadCase{"past_128_cr_lf_that_ends_no_empty_line",
                 app_lines(0, 128) + std::string(61, 'x') + "\r\n\ry\r\n",
                 app_names(128),
                 {2, 0, 0}},
        ReadCase{"past_128_line_of_crs_at_the_end_is_none",
                 app_lines(0, 128) + "A\r\n\r\r",
                 app_names(128),
                 {1, 0, 0}},
        ReadCase{"past_128_ctrl_z_after_cr_lf_cr",
                 app_lines(0, 128) + "A\r\n\r\x1a\nB\n",
                 app_names(128),
                 {1, 0, 0}},
        ReadCase{"past_128_ctrl_z_ends_a_line_after_cr",
                 app_lines(0, 128) + "A\r\nB\r\x1a\n\nC",
                 app_names(128),
                 {2, 0, 0}},
        ReadCase{"after_empty_line_crs_count_as_nothing",
                 "A\n\r\n\r\nB\r\r\nC\r\r",
                 {"A"},
                 {0, 2, 3}},
        ReadCase{"past_128_to_end",
                 app_lines(0, 130) + "P\r\nQ",
                 app_names(128),
                 {4, 0, 0}},
        ReadCase{"past_128_to_empty_line",
                 app_lines(0, 131) + "\r\n\nX\nY",
                 app_names(128),
                 {3, 132, 3}},
        ReadCase{"past_128_to_ctrl_z",
                 app_lines(0, 129) + "\x1a\nX\n",
                 app_names(128),
                 {1, 0, 0}}),
    case_label<ReadCase>);

struct EncodingCase {
  const char* label;
  std::string list;  // after the UTF-8 mark
  // Counts from 1, with 0 for a text in which every character converts; bad_text is then empty.
  std::size_t bad_line;
  std::string bad_text;
  // Tells valid UTF-8 without a code page 437 byte from bytes that are no UTF-8: E2 82 AC, the
  // euro sign, gives false, while E2 82 cut short by a line end gives true.
  bool no_utf8;
};

class ListEncodingTest : public testing::TestWithParam<EncodingCase> {};

// The first character that a marked list cannot give DOS is kept with its
// line, whatever pieces the text comes in; it reads as '?'.
TEST_P(ListEncodingTest, KeepsTheFirstCharacterThatCodePage437Lacks) {
  const EncodingCase& c = GetParam();
  for (std::size_t piece : {kByteByByte, kAllAtOnce}) {
    // The mark is put in front of each case because unmarked text passes through as plain bytes
    // and has no bad characters to report.
    PieceFile file("\xEF\xBB\xBF" + c.list, piece);
    std::vector<ListEntry> table;
    UnreadLines unread;
    ListEncoding encoding;
    std::string err;
    ASSERT_TRUE(read_list_text(&file, &table, &unread, &err, &encoding)) << err;
    EXPECT_TRUE(encoding.utf8);
    EXPECT_EQ(encoding.bad_line, c.bad_line) << "pieces of " << piece;
    EXPECT_EQ(encoding.bad_text, c.bad_text) << "pieces of " << piece;
    EXPECT_EQ(encoding.no_utf8, c.no_utf8) << "pieces of " << piece;
    // Without this guard, bad_line - 1 would wrap round for 0 and at() would throw. Line n is
    // entry n - 1 here because the cases have no empty line before the bad one. The '?' is looked
    // for in the name alone, so a case must put its bad character before the first comma.
    if (c.bad_line != 0) {
      EXPECT_NE(table.at(c.bad_line - 1).name.find('?'), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ListEncodingTest,
    testing::Values(
        EncodingCase{"every_character_there", "\xC3\xA9t\xC3\xA9\n", 0, "",
                     false},
        EncodingCase{"euro_sign_on_line_2",
                     "A\nPrice \xE2\x82\xAC\nDollar \xF0\x9F\x92\xB2\n", 2,
                     "\xE2\x82\xAC", false},
        EncodingCase{"character_beyond_the_bmp", "\xF0\x9F\x92\xB2\n", 1,
                     "\xF0\x9F\x92\xB2", false},
        EncodingCase{"stray_byte",
                     "A\xFF"
                     "B\n",
                     1, "\xFF", true},
        EncodingCase{"continuation_without_lead", "A\x81\n", 1, "\x81", true},
        EncodingCase{"sequence_cut_by_a_letter",
                     "A\xC3"
                     "B\n",
                     1, "\xC3", true},
        EncodingCase{"sequence_cut_by_the_line_end", "A\xE2\x82\nB\n", 1,
                     "\xE2\x82", true},
        EncodingCase{"overlong_slash", "\xE0\x80\xAF\n", 1, "\xE0\x80\xAF",
                     true},
        EncodingCase{"surrogate", "\xED\xA0\x80\n", 1, "\xED\xA0\x80", true}),
    case_label<EncodingCase>);

TEST(ReadListText, NulMarksOnlyItsEntry) {
  UnreadLines unread;
  const std::vector<ListEntry> table =
      read_in_pieces("A\n\0B\nC,1\0,0\nD\n"s, kAllAtOnce, &unread);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(contents(table[1]), contents({"", "", "", "", "", "", 0, true}));
  EXPECT_EQ(contents(table[2]), contents({"C", "1", "", "", "", "", 0, true}));
  // The neighbours on both sides must stay unmarked, so the mark may not carry over from one line
  // to the next.
  EXPECT_FALSE(table[0].cut_at_nul);
  EXPECT_FALSE(table[3].cut_at_nul);
}

// A record given in the order of a list line's fields.
DataRecord record_of(std::string name, char flag1, char flag2, char flag3,
                     std::string path, std::string tail) {
  DataRecord record;
  record.name = std::move(name);
  // Flags are stored as character codes, so '1' becomes 49, while a plain 0 means no flag. Where
  // char is signed, '\xff' is -1, and the cast makes it the byte 255.
  record.flag1 = static_cast<std::uint8_t>(flag1);
  record.flag2 = static_cast<std::uint8_t>(flag2);
  record.flag3 = static_cast<std::uint8_t>(flag3);
  record.path = std::move(path);
  record.tail = std::move(tail);
  return record;
}

// An empty line can stand for refusal because a line that is given has at least a name and commas,
// as "E,,,," does. For a refused record, why holds the exact message.
struct ListLineCase {
  const char* label;
  DataRecord record;
  std::string line;  // empty when no line gives the record
  std::string why;
};

class ListLineForTest : public testing::TestWithParam<ListLineCase> {};

// A line given for a record splits back into the record's fields.
TEST_P(ListLineForTest, InvertsTheSplit) {
  const ListLineCase& c = GetParam();
  std::string line, why;
  // An unexpected outcome stops the test here, before an unset line is split and compared.
  ASSERT_EQ(list_line_for(c.record, &line, &why), !c.line.empty()) << why;
  // Checked for both outcomes: why starts empty and must still be so when a line was given.
  EXPECT_EQ(why, c.why);
  if (c.line.empty()) return;
  EXPECT_EQ(line, c.line);
  ListEntry entry;
  parse_list_line(line, &entry);
  EXPECT_EQ(entry.name, c.record.name);
  // The entry holds a flag as text and the record as a byte, so the record's side goes through
  // flag_text, which turns 0 into the empty string that the split gives for a missing flag.
  EXPECT_EQ(entry.flag1, flag_text(c.record.flag1));
  EXPECT_EQ(entry.flag2, flag_text(c.record.flag2));
  EXPECT_EQ(entry.flag3, flag_text(c.record.flag3));
  EXPECT_EQ(entry.path, c.record.path);
  EXPECT_EQ(entry.tail, c.record.tail);
  // A line that overflowed a field would lose bytes on the way back, so no field may have been
  // cut.
  EXPECT_EQ(entry.cut_fields, 0u);
}

// Most refusals mirror what the split would do to the value. A name "A,B" would come back as name
// "A" and flag1 "B"; a tail without a path would be taken as the path; a tab at the start of a
// tail would vanish into the gap before it; whitespace inside a path would start the tail. Commas
// in the path and tail are fine, since the four separators are already past. Blanks in a name, as
// a flag or at the end of a tail survive as well, because nothing there is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Records, ListLineForTest,
    testing::Values(
        ListLineCase{"full",
                     record_of("Editor", '1', '0', '2', "C:\\ED.EXE", "/N, /X"),
                     "Editor,1,0,2,C:\\ED.EXE /N, /X", ""},
        ListLineCase{"name_only", record_of("E", 0, 0, 0, "", ""), "E,,,,", ""},
        ListLineCase{"blanks_in_name_flag_and_tail",
                     record_of(" E ", ' ', 0, '\xff', "X", "a  b "),
                     " E , ,,\xff,X a  b ", ""},
        ListLineCase{"commas_in_path_and_tail",
                     record_of("E", 0, 0, 0, "A,B", ",t"), "E,,,,A,B ,t", ""},
        ListLineCase{"name_of_17", record_of(k17, 0, 0, 0, "X", ""),
                     k17 + ",,,,X", ""},
        ListLineCase{"comma_in_name", record_of("A,B", 0, 0, 0, "", ""), "",
                     "name holds a comma"},
        ListLineCase{"comma_as_flag", record_of("E", 0, ',', 0, "", ""), "",
                     "flag2 holds a comma"},
        ListLineCase{"cr_in_tail", record_of("E", 0, 0, 0, "X", "a\rb"), "",
                     "tail holds a line end or Ctrl-Z"},
        ListLineCase{"lf_as_flag", record_of("E", '\n', 0, 0, "", ""), "",
                     "flag1 holds a line end or Ctrl-Z"},
        ListLineCase{"ctrl_z_in_path", record_of("E", 0, 0, 0, "\x1a", ""), "",
                     "path holds a line end or Ctrl-Z"},
        ListLineCase{"empty_name", record_of("", '1', 0, 0, "X", ""), "",
                     "an empty name ends a list"},
        ListLineCase{"name_of_18", record_of(k17 + "n", 0, 0, 0, "", ""), "",
                     "name is longer than the 17 characters that a list "
                     "holds"},
        ListLineCase{"vertical_tab_in_path",
                     record_of("E", 0, 0, 0, "A\vB", ""), "",
                     "path holds whitespace"},
        ListLineCase{"tail_without_path", record_of("E", 0, 0, 0, "", "t"), "",
                     "tail without a path"},
        ListLineCase{"tail_begins_with_tab",
                     record_of("E", 0, 0, 0, "X", "\tt"), "",
                     "tail begins with whitespace"}),
    case_label<ListLineCase>);

}  // namespace
}  // namespace kva2zeb
