#include "code_page_437.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(utf8_to_cp437("\xc5\x91"), "?");                          // ő
  EXPECT_EQ(utf8_to_cp437("a\xff" "b"), "a?b");
  EXPECT_EQ(utf8_to_cp437("a\xc3"), "a?");
}

}  // namespace
}  // namespace kva2zeb
