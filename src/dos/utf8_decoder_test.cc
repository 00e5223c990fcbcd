/*
 * Feeds byte strings to Utf8Decoder and compares what it reports with a table. steps_of drives the
 * decoder as its callers must: it moves on after a byte that was taken, and hands the same byte in
 * again after kCutShort. Its result is a single string, so one comparison covers the steps, a
 * character left unfinished and the characters made, in order.
 */
#include "dos/utf8_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// The steps of bytes, one letter each (p partial, w whole, m malformed, c
// cut short, after which the byte goes in again), and the characters that
// they make as U+ numbers.
std::string steps_of(const std::string& bytes) {
  Utf8Decoder decoder;
  std::string steps;
  std::string characters;
  // Only a byte that was taken moves i on. The loop still ends, because kCutShort leaves nothing
  // pending, and with nothing pending take cannot answer kCutShort again.
  for (std::size_t i = 0; i < bytes.size();) {
    switch (decoder.take(static_cast<unsigned char>(bytes[i]))) {
      case Utf8Decoder::Step::kPartial:
        steps += 'p';
        ++i;
        break;
      case Utf8Decoder::Step::kWhole: {
        steps += 'w';
        // The longest text, " U+10FFFF", needs nine characters and the terminator.
        char number[16];
        std::snprintf(number, sizeof number, " U+%04X",
                      static_cast<unsigned>(decoder.character()));
        characters += number;
        ++i;
        break;
      }
      case Utf8Decoder::Step::kMalformed:
        steps += 'm';
        ++i;
        break;
      // In E2 82 41 the 41 stops here, then comes back as a whole "A", which makes "ppcw".
      case Utf8Decoder::Step::kCutShort:
        steps += 'c';
        break;
    }
  }
  return steps + (decoder.pending() ? " pending" : "") + characters;
}

struct StepCase {
  const char* label;
  // Built from a literal, the string ends at its first zero byte, so a case with U+0000 would need
  // its length given.
  std::string bytes;
  std::string steps;
};

class Utf8DecoderTest : public testing::TestWithParam<StepCase> {};

TEST_P(Utf8DecoderTest, Steps) {
  EXPECT_EQ(steps_of(GetParam().bytes), GetParam().steps);
}

// The edges of each length, on either side.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8DecoderTest,
    testing::Values(
        StepCase{"ascii", "A\x7f", "ww U+0041 U+007F"},
        StepCase{"two_bytes", "\xc2\x80\xdf\xbf", "pwpw U+0080 U+07FF"},
        StepCase{"lead_of_an_overlong_pair", "\xc1\xbf", "mm"},
        StepCase{"continuation_alone", "\x80", "m"},
        StepCase{"no_lead_past_f4", "\xf5\xff", "mm"},
        StepCase{"three_bytes", "\xe0\xa0\x80\xef\xbf\xbf",
                 "ppwppw U+0800 U+FFFF"},
        StepCase{"overlong_three", "\xe0\x9f\xbf", "ppm"},
        StepCase{"below_the_surrogates", "\xed\x9f\xbf", "ppw U+D7FF"},
        StepCase{"surrogate", "\xed\xa0\x80", "ppm"},
        StepCase{"four_bytes", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
                 "pppwpppw U+10000 U+10FFFF"},
        StepCase{"overlong_four", "\xf0\x8f\xbf\xbf", "pppm"},
        StepCase{"past_u10ffff", "\xf4\x90\x80\x80", "pppm"},
        StepCase{"cut_short_by_ascii",
                 "\xe2\x82"
                 "A",
                 "ppcw U+0041"},
        StepCase{"cut_short_by_a_lead", "\xc3\xc3\xa9", "pcpw U+00E9"},
        StepCase{"ends_inside", "\xf0\x9f", "pp pending"}),
    case_label<StepCase>);

// A character begun and forgotten leaves nothing behind.
TEST(Utf8Decoder, ResetForgetsTheCharacterBegun) {
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.take(0xe2), Utf8Decoder::Step::kPartial);
  decoder.reset();
  EXPECT_FALSE(decoder.pending());
  // Had E2 stayed pending, 82 would have continued it and given kPartial.
  EXPECT_EQ(decoder.take(0x82), Utf8Decoder::Step::kMalformed);
}

}  // namespace
}  // namespace kva2zeb
