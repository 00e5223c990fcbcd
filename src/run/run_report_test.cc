#include "run/run_report.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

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

}  // namespace
}  // namespace kva2zeb
