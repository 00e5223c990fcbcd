// DOS names and texts are bytes of code page 437; a host that names its
// files in Unicode sees them as UTF-8.
#ifndef KVA2ZEB_DOS_CODE_PAGE_437_H_
#define KVA2ZEB_DOS_CODE_PAGE_437_H_

#include <cstddef>
#include <string>

namespace kva2zeb {

// The UTF-8 form of code page 437 text. Bytes below 0x80 are ASCII in both.
std::string cp437_to_utf8(const std::string& text);

// The code page 437 form of UTF-8 text. A character that code page 437 lacks,
// or a byte that is no part of UTF-8, becomes '?', which no DOS name holds.
std::string utf8_to_cp437(const std::string& utf8);

// The code page 437 byte of a Unicode character, or -1 where the code page
// lacks it.
int cp437_byte_of(char32_t c);

// The UTF-8 form of code page 437 text as the code page shows it on screen:
// bytes 0x01 to 0x1F and 0x7F as their graphic characters (☺ to ▼, ⌂), so
// that no control character remains. Each byte has a character of its own,
// so the text can be encoded back; NUL, which no text holds, stays NUL.
std::string cp437_to_utf8_shown(const std::string& text);

// A name as a host that matches Unicode names in any case (Windows) takes
// it: ASCII letters, and the code page 437 letters whose other case the
// code page holds too (0x81 u umlaut and 0x9A U umlaut, say), in capitals.
std::string fold_cp437_case(const std::string& name);

// text with each byte that is no part of a UTF-8 character (a stray or
// overlong byte, a surrogate's) as U+FFFD, so that the result is valid UTF-8.
std::string valid_utf8(const std::string& text);

// Whether text holds a well-formed UTF-8 character of more than one byte.
// Code page 437 text seldom does: its letters 0x80 to 0xBF rarely follow
// its box-drawing bytes 0xC2 to 0xF4.
bool holds_utf8_sequence(const std::string& text);

// The number of characters in valid UTF-8 text.
std::size_t utf8_length(const std::string& utf8);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_CODE_PAGE_437_H_
