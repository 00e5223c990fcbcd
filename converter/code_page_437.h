// DOS names and texts are bytes of code page 437; a host that names its
// files in Unicode sees them as UTF-8.
#ifndef KVA2ZEB_CODE_PAGE_437_H_
#define KVA2ZEB_CODE_PAGE_437_H_

#include <string>

namespace kva2zeb {

// The UTF-8 form of code page 437 text. Bytes below 0x80 are ASCII in both.
std::string cp437_to_utf8(const std::string& text);

}  // namespace kva2zeb

#endif  // KVA2ZEB_CODE_PAGE_437_H_
