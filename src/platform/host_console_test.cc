/*
 * Checks with_host_line_ends against a table of texts, each with the form Windows should give; on
 * a POSIX host the text itself is expected back.
 */
#include "platform/host_console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

struct LineEndCase {
  const char* label;
  std::string text;
  std::string on_windows;  // a POSIX host leaves every text as it is
};

class WithHostLineEndsTest : public testing::TestWithParam<LineEndCase> {};

TEST_P(WithHostLineEndsTest, EndsEachLineAsTheHostDoes) {
  const LineEndCase& c = GetParam();
  EXPECT_EQ(with_host_line_ends(c.text), kWindowsHost ? c.on_windows : c.text);
}

// Only the byte right before an LF decides: "a\r\r\n" gains no third CR, while in "\n\n" the
// second LF follows an LF and gets its own. A CR without an LF ends no line.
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

}  // namespace
}  // namespace kva2zeb
