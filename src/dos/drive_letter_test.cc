#include "dos/drive_letter.h"

#include <gtest/gtest.h>

namespace kva2zeb {
namespace {

// Letters in either case name a drive, and nothing else does: not the bytes
// beside the letters, nor code page 437's letters.
TEST(DriveLetter, OfLetterTakesAsciiLettersOnly) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    DriveLetter drive('Q');
    EXPECT_EQ(DriveLetter::of_letter(c, &drive), letter) << byte;
    const char capital = letter ? static_cast<char>(c & ~0x20) : 'Q';
    EXPECT_EQ(drive.letter(), capital) << byte;
  }
}

TEST(DriveLetter, IndexAndText) {
  for (std::size_t i = 0; i < DriveLetter::kCount; ++i) {
    EXPECT_EQ(DriveLetter::at(i).index(), i);
  }
  EXPECT_EQ(DriveLetter::at(0).text(), "A:");
  EXPECT_EQ(DriveLetter::at(DriveLetter::kCount - 1).text(), "Z:");
  EXPECT_EQ(DriveLetter('C').index(), 2u);
}

}  // namespace
}  // namespace kva2zeb
