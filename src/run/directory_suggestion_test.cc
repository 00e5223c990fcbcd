/*
 * Checks letters_apart against a table of name pairs with the limit fixed at 2, so an expected 3
 * stands for anything further apart.
 */
#include "run/directory_suggestion.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

struct ApartCase {
  const char* label;
  const char* a;
  const char* b;
  std::size_t apart;  // with a limit of 2
};

class LettersApartTest : public testing::TestWithParam<ApartCase> {};

TEST_P(LettersApartTest, CountsLettersInAnyCase) {
  const ApartCase& c = GetParam();
  EXPECT_EQ(letters_apart(c.a, c.b, 2), c.apart);
  // The distance must not depend on which name comes first.
  EXPECT_EQ(letters_apart(c.b, c.a, 2), c.apart);
}

// "EKONSS" needs two changes and one letter dropped, while "I" is turned away on length alone, 4
// over a limit of 2.
INSTANTIATE_TEST_SUITE_P(
    Names, LettersApartTest,
    testing::Values(ApartCase{"same", "ICONS", "ICONS", 0},
                    ApartCase{"case_only", "icons", "ICONS", 0},
                    ApartCase{"one_left_out", "ICON", "ICONS", 1},
                    ApartCase{"one_changed", "IKONS", "ICONS", 1},
                    ApartCase{"two_off", "IKON", "icons", 2},
                    ApartCase{"three_off_is_past_the_limit", "EKONSS", "ICONS",
                              3},
                    ApartCase{"lengths_far_apart", "I", "ICONS", 3},
                    ApartCase{"empty", "", "AB", 2}),
    case_label<ApartCase>);

}  // namespace
}  // namespace kva2zeb
