#include "dos/code_page_437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kva2zeb {
namespace {

TEST(CodePage437, EveryByteComesBackFromItsUtf8Form) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(text)), text) << byte;
  }
}

TEST(CodePage437, CharactersOfTheUpperHalf) {
  // ü, é, Ü, ß and the no-break space; then ╔═╗.
  EXPECT_EQ(cp437_to_utf8("\x81\x82\x9a\xe1\xff"),
            "\xc3\xbc\xc3\xa9\xc3\x9c\xc3\x9f\xc2\xa0");
  EXPECT_EQ(cp437_to_utf8("\xc9\xcd\xbb"),
            "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
  EXPECT_EQ(utf8_to_cp437("Caf\xc3\xa9"), "Caf\x82");
}

// What code page 437 cannot hold becomes '?', one for each character.
TEST(CodePage437, WhatItLacksBecomesAQuestionMark) {
  EXPECT_EQ(utf8_to_cp437("\xe6\x97\xa5\xe6\x9c\xac.txt"), "??.txt");  // 日本
  EXPECT_EQ(utf8_to_cp437("\xc5\x91"), "?");                           // ő
  EXPECT_EQ(utf8_to_cp437("a\xff"
                          "b"),
            "a?b");
  EXPECT_EQ(utf8_to_cp437("a\xc3"), "a?");
  // An overlong '/' and a surrogate are no UTF-8: each byte a '?', never a
  // separator.
  EXPECT_EQ(utf8_to_cp437("a\xc0\xaf"
                          "b"),
            "a??b");
  EXPECT_EQ(utf8_to_cp437("\xed\xa0\x80"), "???");
}

// As the code page shows them: every byte a character of its own, and none
// a control character.
TEST(CodePage437, ShownFormsAreDistinctAndVisible) {
  std::set<std::string> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string shown =
        cp437_to_utf8_shown(std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(utf8_length(shown), 1u) << byte;
    EXPECT_TRUE(seen.insert(shown).second) << byte;
    EXPECT_FALSE(
        static_cast<unsigned char>(shown[0]) < 0x20 || shown == "\x7f" ||
        (shown[0] == '\xc2' && static_cast<unsigned char>(shown[1]) < 0xa0))
        << byte;
  }
  // A smiling face, a music note, an arrow, a house; u umlaut.
  EXPECT_EQ(cp437_to_utf8_shown("\x01\x0d\x1a\x7f\x81"),
            "\xe2\x98\xba\xe2\x99\xaa\xe2\x86\x92\xe2\x8c\x82\xc3\xbc");
}

TEST(CodePage437, ValidUtf8ReplacesWhatIsNone) {
  const std::string kReplacement = "\xef\xbf\xbd";
  EXPECT_EQ(valid_utf8("Spiele \xc3\x9c \xf0\x9f\x98\x80"),
            "Spiele \xc3\x9c \xf0\x9f\x98\x80");
  EXPECT_EQ(valid_utf8("a\xff"
                       "b"),
            "a" + kReplacement + "b");
  EXPECT_EQ(valid_utf8("\xc0\x81"), kReplacement + kReplacement);  // overlong
  EXPECT_EQ(valid_utf8("\xed\xa0\x80"),  // a lone surrogate, U+D800
            kReplacement + kReplacement + kReplacement);
  EXPECT_EQ(valid_utf8("\xf4\x90\x80\x80").size(), 4 * kReplacement.size());
  EXPECT_EQ(valid_utf8("\xe2\x8c"), kReplacement + kReplacement);  // cut short
}

}  // namespace
}  // namespace kva2zeb
