/*
 * Runs take_option once for each row of a table, starting at the first argument, and compares
 * three results: whether an option was found, the value it took and where the index stands
 * afterwards. The rows differ only in data, so a new edge case needs a row and no new code.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

struct TakeCase {
  const char* label;
  Program program;
  std::vector<std::string> args;
  bool found;         // whether args[0] is an option of program
  const char* value;  // what it took
  // Tells an empty value that was taken from none given: {"--dosbox-conf", ""} ends at 1,
  // {"--dosbox-conf", "--help"} at 0.
  std::size_t at;     // where *at stands after it
};

class TakeOptionTest : public testing::TestWithParam<TakeCase> {};

TEST_P(TakeOptionTest, TakesItsValueWhereOneFollows) {
  const TakeCase& c = GetParam();
  std::size_t at = 0;
  // Not empty beforehand, so a row that expects "" fails unless take_option clears it, even where
  // it finds no option.
  std::string value = "left over";
  const Option* option = take_option(c.program, c.args, &at, &value);
  EXPECT_EQ(option != nullptr, c.found);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(at, c.at);
}

constexpr Program kKva2zeb = Program::kKva2zeb;
constexpr Program kZebdump = Program::kZebdump;

// A joined value starts after the first '=', so --dosbox-conf=a=b gives a=b. A lone "-" is taken
// by --icons but left in place by --dosbox-conf.
INSTANTIATE_TEST_SUITE_P(
    Args, TakeOptionTest,
    testing::Values(
        TakeCase{"flag", kKva2zeb, {"-v", "X"}, true, "", 0},
        TakeCase{"flag_with_a_value", kZebdump, {"--json=X"}, false, "", 0},
        TakeCase{
            "joined_value", kKva2zeb, {"--dosbox-conf=a=b"}, true, "a=b", 0},
        TakeCase{"joined_empty", kZebdump, {"--icons="}, true, "", 0},
        TakeCase{"next_value",
                 kZebdump,
                 {"--dosbox-conf", "d.conf"},
                 true,
                 "d.conf",
                 1},
        TakeCase{"next_empty", kKva2zeb, {"--dosbox-conf", ""}, true, "", 1},
        TakeCase{"next_is_an_option",
                 kKva2zeb,
                 {"--dosbox-conf", "--help"},
                 true,
                 "",
                 0},
        TakeCase{"lone_dash_is_no_file",
                 kZebdump,
                 {"--dosbox-conf", "-"},
                 true,
                 "",
                 0},
        TakeCase{
            "lone_dash_is_a_dir", kZebdump, {"--icons", "-"}, true, "-", 1},
        TakeCase{"none_follows", kZebdump, {"--icons"}, true, "", 0},
        TakeCase{"other_programs", kKva2zeb, {"--icons", "DIR"}, false, "", 0},
        TakeCase{"longer_name", kKva2zeb, {"--dosbox-confs"}, false, "", 0},
        TakeCase{"slash_help", kKva2zeb, {"/?"}, true, "", 0}),
    case_label<TakeCase>);

}  // namespace
}  // namespace kva2zeb
