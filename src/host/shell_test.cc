#include "host/shell.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

struct QuotingCase {
  const char* label;
  std::string dos_path;
  std::string posix;
  std::string windows;  // cmd's form
};

class QuotedForShellTest : public testing::TestWithParam<QuotingCase> {};

// cmd takes a path whole in double quotes, whose final backslash would
// escape the closing quote; a POSIX shell in single quotes.
TEST_P(QuotedForShellTest, QuotesAsTheShellTakesIt) {
  const QuotingCase& c = GetParam();
  EXPECT_EQ(quoted_for_shell(Shell::kPosix, c.dos_path), c.posix);
  EXPECT_EQ(quoted_for_shell(Shell::kCmd, c.dos_path), c.windows);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, QuotedForShellTest,
    testing::Values(
        QuotingCase{"plain", "C:\\ICONS", "'C:\\ICONS'", "C:\\ICONS"},
        QuotingCase{"blank", "C:\\My Icons", "'C:\\My Icons'",
                    "\"C:\\My Icons\""},
        QuotingCase{"blank_and_final_backslash", "C:\\My Icons\\",
                    "'C:\\My Icons\\'", "\"C:\\My Icons\""},
        QuotingCase{"root_keeps_its_backslash", "C:\\", "'C:\\'", "C:\\"}),
    case_label<QuotingCase>);

// The advice for a path whose quotes the shell passed on shows the command
// that takes it whole, with no blank where cmd would split it.
TEST(ShellQuotingAdvice, ShowsTheCommandThatTakesThePathWhole) {
  EXPECT_EQ(shell_quoting_advice(Shell::kCmd, "kva2zeb", "C:\\My Icons\\"),
            "in cmd write it in double quotes (kva2zeb \"C:\\My Icons\"), in "
            "PowerShell in single quotes (kva2zeb 'C:\\My Icons\\')");
  EXPECT_EQ(shell_quoting_advice(Shell::kCmd, "kva2zeb", "C:\\ICONS"),
            "in cmd write it without quotes (kva2zeb C:\\ICONS), in "
            "PowerShell in single quotes (kva2zeb 'C:\\ICONS')");
  EXPECT_EQ(shell_quoting_advice(Shell::kPosix, "kva2zeb", "C:\\My Icons\\"),
            "write it in single quotes only: kva2zeb 'C:\\My Icons\\'");
}

}  // namespace
}  // namespace kva2zeb
