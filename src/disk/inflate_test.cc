// Deflate and zlib streams as an encoder writes them, and hand-broken ones:
// each decodes to exactly its bytes, or fails saying why, never writing
// past the buffer nor touching what lies behind the data.
#include "disk/inflate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kva2zeb {
namespace {

// A string literal's bytes, NULs and all, without its terminating NUL.
template <std::size_t N>
std::string bytes_of(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// The streams were made by python3's zlib (level and strategy noted) or bit
// by bit as RFC 1951 lays them out (noted "by hand").
// Level 0.
const std::string kStored = bytes_of(
    "\x01\x10\x00\xef\xff"
    "stored, as it is");
// Level 9.
const std::string kFixed = bytes_of("\x4b\x4c\x4a\x4e\x84\x21\x45\x00");
// Level 9.
const std::string kDynamic = bytes_of(
    "\x9d\xd5\x5b\x16\xc1\x50\x0c\x46\xe1\x77\xa3\xc8\x10\xe4\x0f\x2d\x66\xe3"
    "\x72\x68\x39\x7a\x68\xd5\x6d\xf4\x16\x33\xb0\x9f\xb3\xf6\x53\xbe\x95\xe4"
    "\xb6\x4b\x36\x5d\xd9\xad\x49\x76\x1d\xdb\xed\xc9\x36\x7d\x79\x74\xb6\x2f"
    "\x4f\x3b\x8e\xe7\xcb\x60\xe5\x9e\xfa\xdf\x38\xaf\xdf\x2f\xdb\x95\xc3\x24"
    "\x7f\x1b\x07\x8d\x40\x13\xa0\x99\x81\x66\x0e\x9a\x0a\x34\x35\x68\x16\xa0"
    "\x59\x92\x9d\x22\x08\x44\x82\x13\x0a\x4e\x2c\x38\xc1\xe0\x44\x83\x13\x0e"
    "\x4e\x3c\x38\x01\xe1\x44\x84\x88\x08\xa1\xdb\x40\x44\x88\x88\x10\x11\x21"
    "\x22\x42\x44\x84\x88\x08\x11\x11\x22\x22\x82\x88\x08\x22\x22\xd0\xbb\x20"
    "\x22\x82\x88\x08\x22\x22\x88\x88\x20\x22\x82\x88\x88\x3f\x45\x7c\x00");
// Level 9, Huffman only: literals in counts that grow a little faster than
// Fibonacci's, whose codes run to 11 bits, past the first-level table.
const std::string kLongCodes = bytes_of(
    "\x05\xc1\xc1\x81\x24\xc9\x11\x04\x31\x59\x79\x3b\x5d\x19\x6e\xd0\xff\x4f"
    "\xe0\x7f\xff\xfd\xfb\xf7\xef\xef\xef\xef\xef\xef\xf7\xfb\xfd\x7e\xbf\xdf"
    "\xef\xf7\x7d\xdf\xf7\x7d\xdf\xf7\x7d\xdf\xf7\x7d\xdf\x7b\xef\xbd\xf7\xde"
    "\x7b\xef\xbd\xf7\xde\x7b\xef\xbd\xf7\xde\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb"
    "\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb\xbb\x6d\xdb\xb6\x6d\xdb"
    "\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb\xb6\x6d\xdb"
    "\xb6\x6d\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55"
    "\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x01\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f");
// By hand, one fixed block: "XYZ\0", matches at distance 1 up to 32768
// bytes, then "XYZ" again from exactly 32768 bytes back.
const std::string kFar = bytes_of(
    "\x8b\x88\x8c\x62\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18"
    "\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c"
    "\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46"
    "\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3"
    "\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51"
    "\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28"
    "\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14"
    "\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a"
    "\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05"
    "\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82"
    "\x51\x30\x0a\x46\xc1\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\xc1"
    "\x28\x18\x05\xa3\x60\x14\x8c\x82\x51\x30\x0a\x46\x3a\x00\xde\xff\x0f\x00");
// By hand, dynamic blocks whose code-length code gives 18 one bit and the
// lengths 1 and 2 two bits each. A one-bit distance code, as RFC 1951
// allows where a block has one distance, and "a" coded 0, end 10, 257 11:
// "a" then a match of 3 at distance 1.
const std::string kSingleDistance =
    bytes_of("\x0d\xc0\x81\x00\x00\x00\x00\x80\x20\xd6\xfc\x25\x3e\x0b");
// Level 6.
const std::string kZlib = bytes_of(
    "\x78\x9c\xab\xca\xc9\x4c\xd2\x51\xa8\x82\x93\x8a\x00\x36\x87\x05\xcd");

std::string dynamic_text() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "line " + std::to_string(i) +
            ": the quick brown fox jumps over the lazy dog\n";
  }
  return text;
}

std::string skewed_letters() {
  std::string text;
  std::size_t a = 1, b = 1;
  for (char c = 'a'; c < 'a' + 11; ++c) {
    text.append(a, c);
    const std::size_t next = a + b + 1;
    a = b;
    b = next;
  }
  return text;
}

std::string far_match() {
  std::string text = "XYZ";
  text.append(32765, '\0');
  return text + "XYZ";
}

struct InflateCase {
  const char* label;
  bool zlib;
  std::string in;
  std::size_t out_size;
  std::string want;  // the bytes written, also where it fails
  const char* why;   // null: decodes
  // Where the cut falls mid-block: what was written is the start of want.
  bool prefix = false;
};

TEST(Inflate, DecodesEachBlockKindOrSaysWhyNot) {
  const std::string text = dynamic_text();
  const InflateCase cases[] = {
      {"stored", false, kStored, 64, "stored, as it is", nullptr},
      {"fixed", false, kFixed, 64, "abcabcabcabc!", nullptr},
      {"dynamic", false, kDynamic, 4096, text, nullptr},
      {"codes_past_the_first_level", false, kLongCodes, 512, skewed_letters(),
       nullptr},
      {"distance_32768", false, kFar, 32768 + 3, far_match(), nullptr},
      {"single_distance_code", false, kSingleDistance, 8, "aaaa", nullptr},
      {"empty", false, bytes_of("\x03\x00"), 8, "", nullptr},
      {"exactly_full", false, kFixed, 13, "abcabcabcabc!", nullptr},
      {"padding_after_final_block", false, kStored + std::string(5, '\0'), 64,
       "stored, as it is", nullptr},
      {"zlib", true, kZlib, 64, "zlib, zlib, zlib!", nullptr},
      {"zlib_empty", true, bytes_of("\x78\x9c\x03\x00\x00\x00\x00\x01"), 8, "",
       nullptr},

      {"no_input", false, bytes_of(""), 8, "", "the deflate data is cut short"},
      {"stored_cut", false, kStored.substr(0, 12), 64, "",
       "the deflate data is cut short"},
      {"dynamic_cut", false, kDynamic.substr(0, 100), 4096, text,
       "the deflate data is cut short", true},
      {"literal_overflow", false, kFixed, 12, "abcabcabcabc",
       "the data decodes to more than 12 bytes"},
      {"match_overflow", false, kFixed, 10, "abca",
       "the data decodes to more than 10 bytes"},
      {"stored_overflow", false, kStored, 15, "",
       "the data decodes to more than 15 bytes"},
      {"reserved_type", false, bytes_of("\x07"), 8, "",
       "a block has the reserved type 3"},
      {"stored_complement", false, bytes_of("\x01\x05\x00\x00\x00"), 8, "",
       "a stored block's length does not match its complement"},
      {"distance_before_start", false, bytes_of("\x4b\x04\x42"), 8, "a",
       "a distance reaches before the start"},
      {"length_code_286", false, bytes_of("\x4b\x1c\x03"), 8, "a",
       "a block uses length code 286 or 287"},
      {"distance_code_30", false, bytes_of("\x4b\x04\x3e"), 8, "a",
       "a block uses distance code 30 or 31"},
      {"287_length_codes", false, bytes_of("\xf5\x00\x00\x00"), 8, "",
       "a block gives more than 286 length or 30 distance codes"},
      {"code_length_code_over_subscribed", false, bytes_of("\x05\x00\x92\x04"),
       8, "", "a block's code-length code lengths make no code"},
      {"repeat_first", false, bytes_of("\x05\x00\x24\x49"), 8, "",
       "a repeat comes before the first code length"},
      {"repeat_past_the_end", false, bytes_of("\x05\x00\x24\xe9\xff\x7f"), 8,
       "", "a repeat runs past the last code length"},
      {"no_end_of_block", false, bytes_of("\x05\x00\x24\xe9\xff\x6d\x00"), 8,
       "", "a block has no end-of-block code"},
      // "a" one bit and the end two: half a code.
      {"literal_code_incomplete", false,
       bytes_of("\x05\xc0\x81\x00\x00\x00\x00\x80\x20\xd6\xfc\x25\x0e"), 8, "",
       "a block's literal/length code lengths make no code"},
      // As single_distance_code, but the distance is the unused pattern 1.
      {"unused_pattern", false,
       bytes_of("\x0d\xc0\x81\x00\x00\x00\x00\x80\x20\xd6\xfc\x25\x3e\x07"), 8,
       "a", "a block holds a bit pattern that is no code"},

      {"zlib_header_cut", true, bytes_of("\x78"), 8, "",
       "the zlib header is cut short"},
      {"zlib_check_bits", true, bytes_of("\x78\x9d\x03\x00"), 8, "",
       "the zlib header's check bits do not match"},
      {"zlib_method_7", true, bytes_of("\x77\x09\x03\x00"), 8, "",
       "the zlib stream uses method 7, not deflate (8)"},
      {"zlib_window_64k", true, bytes_of("\x88\x1c\x03\x00"), 8, "",
       "the zlib stream's window is larger than 32 KiB"},
      {"zlib_dictionary", true, bytes_of("\x78\x20\x03\x00"), 8, "",
       "the zlib stream needs a preset dictionary"},
      {"zlib_adler_cut", true, kZlib.substr(0, kZlib.size() - 2), 64,
       "zlib, zlib, zlib!", "the zlib stream's Adler-32 is cut short"},
      {"zlib_adler_wrong", true, kZlib.substr(0, kZlib.size() - 1) + "\xce", 64,
       "zlib, zlib, zlib!",
       "the zlib stream's Adler-32 does not match its data"},
  };
  for (const InflateCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Bytes behind the buffer, to show that nothing is written there.
    const std::size_t guard = 16;
    std::vector<std::uint8_t> out(c.out_size + guard, 0xEE);
    std::size_t written = 12345;
    std::string why;
    const bool ok = (c.zlib ? inflate_zlib : inflate_raw)(
        reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size(),
        out.data(), c.out_size, &written, &why);
    EXPECT_EQ(ok, c.why == nullptr) << why;
    if (c.why != nullptr) {
      EXPECT_EQ(why, c.why);
    }
    ASSERT_LE(written, c.out_size);
    const std::string got(out.data(), out.data() + written);
    EXPECT_EQ(got, c.prefix ? c.want.substr(0, written) : c.want);
    for (std::size_t i = written; i < out.size(); ++i) {
      ASSERT_EQ(out[i], 0xEE) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace kva2zeb
