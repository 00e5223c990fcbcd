#include "drives/host_directory_drive.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

struct SpellingCase {
  const char* label;
  std::string dos_name;
  bool unicode_names;
  std::vector<std::string> tried;  // first to last
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.label; }

class HostSpellingTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(HostSpellingTest, TriesTheNamesHostsSpellItBy) {
  const SpellingCase& c = GetParam();
  const HostSpellings spellings = host_spellings(c.dos_name, c.unicode_names);
  ASSERT_LE(spellings.count, spellings.names.size());
  EXPECT_EQ(std::vector<std::string>(spellings.names.begin(),
                                     spellings.names.begin() + spellings.count),
            c.tried);
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostSpellingTest,
    testing::Values(
        SpellingCase{"ascii_in_bytes", "ICON.ICO", false, {"ICON.ICO"}},
        SpellingCase{"ascii_in_unicode", "ICON.ICO", true, {"ICON.ICO"}},
        SpellingCase{"low_byte_stays_a_byte", "\x01.ICO", true, {"\x01.ICO"}},
        SpellingCase{"code_page_in_bytes_then_utf8",
                     "\x81"
                     "BER.ICO",
                     false,
                     {"\x81"
                      "BER.ICO",
                      "\xc3\xbc"
                      "BER.ICO"}},
        SpellingCase{"code_page_in_unicode_only_utf8",
                     "\x81"
                     "BER.ICO",
                     true,
                     {"\xc3\xbc"
                      "BER.ICO"}}),
    case_label<SpellingCase>);

}  // namespace
}  // namespace kva2zeb
