// DOS names and texts are bytes of code page 437; a host that names its
// files in Unicode sees them as UTF-8.
#ifndef KVA2ZEB_CODE_PAGE_437_H_
#define KVA2ZEB_CODE_PAGE_437_H_

#include <string>

namespace kva2zeb {

// The UTF-8 form of code page 437 text. Bytes below 0x80 are ASCII in both.
std::string cp437_to_utf8(const std::string& text);

// The code page 437 form of UTF-8 text. A character that code page 437 lacks,
// or a byte that is no part of UTF-8, becomes '?', which no DOS name holds.
std::string utf8_to_cp437(const std::string& utf8);

}  // namespace kva2zeb

#endif  // KVA2ZEB_CODE_PAGE_437_H_
