/*
 * Converts names and texts between code page 437 and UTF-8, and also folds case and repairs or
 * inspects UTF-8. Going to UTF-8, a byte picks its character from the tables and append_utf8
 * encodes it. Coming back, utf8_character_size cuts the text into characters and cp437_byte_of
 * searches the same upper-half table, so the order of that table fixes both directions. The
 * functions that read UTF-8 step one byte past anything malformed and try again there.
 */
#include "dos/code_page_437.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/dos_names.h"
#include "dos/utf8_decoder.h"

namespace kva2zeb {

namespace {

// The Unicode characters of bytes 0x80 to 0xFF.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// What the code page shows for the control bytes 0x00 to 0x1F, and for 0x7F.
constexpr char16_t kControlGlyphs[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};
constexpr char16_t kDeleteGlyph = 0x2302;

// Writes one to three bytes, enough up to 0xFFFF, so a caller must not pass more; the char16_t
// tables and U+FFFD stay within that. For example, 0x2302 becomes E2 8C 82.
void append_utf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The small letters of the upper half whose capitals it holds too, and
// those capitals: c cedilla, u, e, a umlaut, a ring, ae, o umlaut, n tilde,
// sigma and phi.
constexpr char kSmallLetters[] = "\x87\x81\x82\x84\x86\x91\x94\xa4\xe5\xed";
// Paired with kSmallLetters by position, so both strings must keep the same order and length: 0x84
// is at index 3 there, and index 3 here is 0x8E.
constexpr char kCapitalLetters[] = "\x80\x9a\x90\x8e\x8f\x92\x99\xa5\xe4\xe8";

// The length of the well-formed UTF-8 character at text[i], and in *c the
// character; 0 when none begins there.
std::size_t utf8_character_size(const std::string& text, std::size_t i,
                                char32_t* c) {
  // A fresh decoder for each call, so a failed attempt leaves no state behind for the next
  // position.
  Utf8Decoder decoder;
  for (std::size_t k = i; k < text.size(); ++k) {
    const Utf8Decoder::Step step =
        decoder.take(static_cast<std::uint8_t>(text[k]));
    if (step == Utf8Decoder::Step::kWhole) {
      *c = decoder.character();
      return k - i + 1;
    }
    if (step != Utf8Decoder::Step::kPartial) return 0;
  }
  // The text ended in the middle of a character, or i was already at its end.
  return 0;
}

}  // namespace

std::string utf8_to_cp437(const std::string& utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size();) {
    // Stays U+FFFD when no character is decoded; the code page lacks it, so malformed bytes reach
    // the same '?' as characters it cannot hold.
    char32_t c = 0xFFFD;
    const std::size_t size = utf8_character_size(utf8, i, &c);
    // A malformed byte is skipped alone, so C0 AF gives two '?', while a well-formed three-byte
    // character gives one.
    i += size == 0 ? 1 : size;
    const int byte = cp437_byte_of(c);
    text += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return text;
}

int cp437_byte_of(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  const char16_t* end = kUpperHalf + 128;
  const char16_t* found = std::find(kUpperHalf, end, c);
  // The position in the table gives the byte: 0x00FC is at index 1, hence 0x81. The glyphs of
  // kControlGlyphs are not searched, so 0x263A gives -1.
  return found == end ? -1 : static_cast<int>(0x80 + (found - kUpperHalf));
}

std::string cp437_to_utf8(const std::string& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for ASCII
    // without this cast.
    const auto byte = static_cast<std::uint8_t>(c);
    append_utf8(
        byte < 0x80 ? char32_t{byte} : char32_t{kUpperHalf[byte - 0x80]},
        &utf8);
  }
  return utf8;
}

std::string cp437_to_utf8_shown(const std::string& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    append_utf8(byte < 0x20    ? char32_t{kControlGlyphs[byte]}
                : byte == 0x7F ? char32_t{kDeleteGlyph}
                : byte < 0x80  ? char32_t{byte}
                               : char32_t{kUpperHalf[byte - 0x80]},
                &utf8);
  }
  return utf8;
}

std::string fold_cp437_case(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    c = fold_dos_char(c);
    // strchr also matches the terminating NUL of the list, so the second condition keeps a NUL in
    // the name from counting as a letter.
    if (const char* small = std::strchr(kSmallLetters, c);
        small != nullptr && c != '\0') {
      c = kCapitalLetters[small - kSmallLetters];
    }
  }
  return folded;
}

std::string valid_utf8(const std::string& text) {
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t ignored = 0;
    const std::size_t size = utf8_character_size(text, i, &ignored);
    if (size == 0) {
      append_utf8(0xFFFD, &valid);
      ++i;
    } else {
      // Copies the source bytes rather than encoding again, since append_utf8 has no four-byte
      // form.
      valid.append(text, i, size);
      i += size;
    }
  }
  return valid;
}

bool holds_utf8_sequence(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Most bytes of any list are below the lowest lead byte.
    char32_t ignored = 0;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, so 0xC2 is the lowest that can
    // succeed.
    if (static_cast<std::uint8_t>(text[i]) >= 0xC2 &&
        utf8_character_size(text, i, &ignored) > 1) {
      return true;
    }
  }
  return false;
}

std::size_t utf8_length(const std::string& utf8) {
  // Counts the bytes that are not continuation bytes (binary 10xxxxxx), one for each character: E2
  // 95 94 counts as 1.
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(),
      [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80; }));
}

}  // namespace kva2zeb
