/*
 * Pins the exact wording of three kinds of report: a diagnostic split into lines, the summary of
 * records without icons, and the refusal of a list that cannot be converted. Each kind has a
 * struct of inputs and expected text, and one test body that runs for each row of its table. The
 * rows hold whole strings, so a change to a word, a comma or a line break in a report has to be
 * made here too.
 */
#include "run/run_report.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// Some rows build diagnostic with with_hint and with_more_said, so a failure may come from those
// as well as from diagnostic_lines.
struct DiagnosticCase {
  const char* label;
  std::string diagnostic;
  std::string shown;  // on standard error
};

class DiagnosticTextTest : public testing::TestWithParam<DiagnosticCase> {};

TEST_P(DiagnosticTextTest, PutsEachLineBehindTheProgramsName) {
  const DiagnosticCase& c = GetParam();
  std::string shown;
  for (const std::string& line : diagnostic_lines(c.diagnostic)) {
    // The prefix and the line end are added here, so diagnostic_lines must give bare lines. For an
    // empty diagnostic it must give one empty line, not none, or the "Empty" row would get ""
    // instead of "kva2zeb: \n".
    shown += "kva2zeb: " + line + "\n";
  }
  EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Diagnostics, DiagnosticTextTest,
    testing::Values(
        DiagnosticCase{"OneLine", "X: does not exist",
                       "kva2zeb: X: does not exist\n"},
        DiagnosticCase{"Empty", "", "kva2zeb: \n"},
        DiagnosticCase{"OneHint", with_hint("X: does not exist", "make it"),
                       "kva2zeb: X: does not exist\nkva2zeb: hint: make it\n"},
        DiagnosticCase{"TwoHints",
                       with_hint(with_hint("X: busy", "close it"), "run again"),
                       "kva2zeb: X: busy\nkva2zeb: hint: close it\n"
                       "kva2zeb: hint: run again\n"},
        // More said of what happened goes before the hints, never into one.
        DiagnosticCase{"MoreSaidBeforeHints",
                       with_more_said(with_hint("X: busy", "close it"),
                                      "; the record has no icon"),
                       "kva2zeb: X: busy; the record has no icon\n"
                       "kva2zeb: hint: close it\n"},
        DiagnosticCase{"MoreSaidWithoutHints",
                       with_more_said("X: busy", " (twice)"),
                       "kva2zeb: X: busy (twice)\n"}),
    case_label<DiagnosticCase>);

struct IconSummaryCase {
  const char* label;
  bool verbose;
  std::vector<IconOutcome::Kind> icons;  // of the records, in order
  std::string summary;                   // "" for none
};

class IconSummaryTest : public testing::TestWithParam<IconSummaryCase> {};

TEST_P(IconSummaryTest, CountsRecordsWithoutIconsByKind) {
  const IconSummaryCase& c = GetParam();
  IconTally tally;
  // Whole icons are added as well, since the tally also supplies the total: kWhole, kShort, kWhole
  // must read "1 of 3".
  for (IconOutcome::Kind kind : c.icons) {
    IconOutcome outcome;
    outcome.kind = kind;
    tally.add(outcome);
  }
  EXPECT_EQ(icon_summary(tally, c.verbose), c.summary);
}

constexpr IconOutcome::Kind kWhole = IconOutcome::Kind::kFound;
constexpr IconOutcome::Kind kMissing = IconOutcome::Kind::kMissing;
constexpr IconOutcome::Kind kShort = IconOutcome::Kind::kShort;
constexpr IconOutcome::Kind kUnreadable = IconOutcome::Kind::kUnreadable;

// The noun follows the total and the verb the count: "1 of 3 applications has", "4 of 5
// applications have". In kinds_in_order the records come as unreadable, short, whole, missing,
// missing, yet the text lists 2 missing, 1 short, 1 unreadable, so the order of kinds is fixed and
// not that of the records. The hint goes when verbose is set.
INSTANTIATE_TEST_SUITE_P(
    Runs, IconSummaryTest,
    testing::Values(
        IconSummaryCase{"every_icon_whole", false, {kWhole, kWhole}, ""},
        IconSummaryCase{"no_records", false, {}, ""},
        IconSummaryCase{"one_of_one",
                        false,
                        {kMissing},
                        "1 of 1 application has no icon (1 missing)\n"
                        "hint: kva2zeb -v names it"},
        IconSummaryCase{"one_of_many",
                        false,
                        {kWhole, kShort, kWhole},
                        "1 of 3 applications has no icon (1 shorter than 200 "
                        "bytes)\nhint: kva2zeb -v names it"},
        IconSummaryCase{"kinds_in_order",
                        false,
                        {kUnreadable, kShort, kWhole, kMissing, kMissing},
                        "4 of 5 applications have no icon (2 missing, 1 "
                        "shorter than 200 bytes, 1 could not be read)\n"
                        "hint: kva2zeb -v names them"},
        IconSummaryCase{"verbose_names_them_above",
                        true,
                        {kWhole, kMissing},
                        "1 of 2 applications has no icon (1 missing)"}),
    case_label<IconSummaryCase>);

// What read_list_text found of a list in UTF-8 or UTF-16 (utf8 is set for
// both) that cannot be converted.
struct RefusalCase {
  const char* label;
  bool utf16;
  std::size_t bad_line;
  // With no_utf8 false, the character that code page 437 lacks, in UTF-8; with it true, the bytes
  // that could not be converted. A lone surrogate comes in three-byte form: 0xED 0xA0 0xB4 gives
  // 0xD000 + 0x800 + 0x34 = 0xD834.
  std::string bad_text;
  bool no_utf8;
  std::string refusal;  // after "c:\_dat\dosapp.lst:"
};

class Utf8ListRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(Utf8ListRefusalTest, SaysWhatTheLineHoldsAndHowToSaveIt) {
  const RefusalCase& c = GetParam();
  ListEncoding encoding;
  encoding.utf8 = true;
  encoding.utf16 = c.utf16;
  encoding.bad_line = c.bad_line;
  encoding.bad_text = c.bad_text;
  encoding.no_utf8 = c.no_utf8;
  EXPECT_EQ(utf8_list_refusal(encoding), "c:\\_dat\\dosapp.lst:" + c.refusal);
}

// no_utf8 picks the complaint, and utf16 the name of the encoding and the advice. In the UTF-16
// rows with no_utf8 set, bad_text decides further: the three bytes of a surrogate are shown as one
// code unit, while a single byte means that the list ended in the middle of one, and is not shown.
INSTANTIATE_TEST_SUITE_P(
    Lists, Utf8ListRefusalTest,
    testing::Values(
        RefusalCase{"utf8_without_code_page_character", false, 2,
                    "\xE2\x82\xAC", false,
                    "2: the list is UTF-8, and code page 437, which DOS shows "
                    "it in, has no \"\xE2\x82\xAC\"\nhint: write the line "
                    "without it, or save the list as code page 437"},
        RefusalCase{"utf16_without_code_page_character", true, 7,
                    "\xE2\x82\xAC", false,
                    "7: the list is UTF-16, and code page 437, which DOS "
                    "shows it in, has no \"\xE2\x82\xAC\"\nhint: write the "
                    "line without it, or save the list as code page 437"},
        RefusalCase{"marked_utf8_with_bytes_that_are_none", false, 3,
                    "\xC3\x28\x0A", true,
                    "3: the list begins with the UTF-8 byte order mark, but "
                    "holds bytes that are no UTF-8 (0xC3 0x28 0x0A)\nhint: "
                    "save it as UTF-8 again, or as code page 437 without the "
                    "mark"},
        RefusalCase{"utf16_lone_surrogate", true, 1, "\xED\xA0\xB4", true,
                    "1: the list is UTF-16, but holds half of a surrogate "
                    "pair (0xD834)\nhint: save it as UTF-16 again, or as "
                    "code page 437"},
        RefusalCase{"utf16_odd_byte_at_the_end", true, 4, "\xFF", true,
                    "4: the list is UTF-16, but ends in half of a character\n"
                    "hint: save it as UTF-16 again, or as code page 437"}),
    case_label<RefusalCase>);

}  // namespace
}  // namespace kva2zeb
