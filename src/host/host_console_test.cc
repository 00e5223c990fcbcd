#include "host/host_console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

struct LineEndCase {
  const char* label;
  std::string text;
  std::string on_windows;  // a POSIX host leaves every text as it is
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.label; }

class WithHostLineEndsTest : public testing::TestWithParam<LineEndCase> {};

TEST_P(WithHostLineEndsTest, EndsEachLineAsTheHostDoes) {
  const LineEndCase& c = GetParam();
  EXPECT_EQ(with_host_line_ends(c.text), kWindowsHost ? c.on_windows : c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WithHostLineEndsTest,
    testing::Values(LineEndCase{"empty", "", ""},
                    LineEndCase{"no_line_end", "a", "a"},
                    LineEndCase{"lines", "a\nb\n", "a\r\nb\r\n"},
                    LineEndCase{"lf_first", "\na", "\r\na"},
                    LineEndCase{"empty_lines", "\n\n", "\r\n\r\n"},
                    LineEndCase{"cr_lf_stays", "a\r\nb", "a\r\nb"},
                    LineEndCase{"lone_cr_stays", "a\rb\r", "a\rb\r"},
                    LineEndCase{"crs_before_lf", "a\r\r\n", "a\r\r\n"}),
    case_label<LineEndCase>);

struct QuotingCase {
  const char* label;
  std::string dos_path;
  std::string posix;
  std::string windows;  // cmd's form
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.label; }

class QuotedForShellTest : public testing::TestWithParam<QuotingCase> {};

// cmd takes a path whole in double quotes, whose final backslash would
// escape the closing quote; a POSIX shell in single quotes.
TEST_P(QuotedForShellTest, QuotesAsTheHostsShellTakesIt) {
  const QuotingCase& c = GetParam();
  EXPECT_EQ(quoted_for_shell(c.dos_path), kWindowsHost ? c.windows : c.posix);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QuotedForShellTest,
    testing::Values(
        QuotingCase{"plain", "C:\\ICONS", "'C:\\ICONS'", "C:\\ICONS"},
        QuotingCase{"blank", "C:\\My Icons", "'C:\\My Icons'",
                    "\"C:\\My Icons\""},
        QuotingCase{"blank_and_final_backslash", "C:\\My Icons\\",
                    "'C:\\My Icons\\'", "\"C:\\My Icons\""},
        QuotingCase{"root_keeps_its_backslash", "C:\\", "'C:\\'",
                    "C:\\"}),
    case_label<QuotingCase>);

// The advice for a path whose quotes the shell passed on shows the command
// that takes it whole, with no blank where cmd would split it.
TEST(ShellQuotingAdvice, ShowsTheCommandThatTakesThePathWhole) {
  EXPECT_EQ(shell_quoting_advice("kva2zeb", "C:\\My Icons\\"),
            kWindowsHost ? "in cmd write it in double quotes (kva2zeb "
                           "\"C:\\My Icons\"), in PowerShell in single quotes "
                           "(kva2zeb 'C:\\My Icons\\')"
                         : "write it in single quotes only: kva2zeb "
                           "'C:\\My Icons\\'");
}

}  // namespace
}  // namespace kva2zeb
