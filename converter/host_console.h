// Standard output as the host expects it: the programs write their texts
// with LF line ends, and a list file with CR LF.
#ifndef KVA2ZEB_HOST_CONSOLE_H_
#define KVA2ZEB_HOST_CONSOLE_H_

#include <string>

namespace kva2zeb {

// Makes standard output pass the bytes written to it unchanged.
void use_exact_standard_output();

// text with the host's line end for each LF that ends a line: LF on POSIX
// hosts, CR LF on Windows. A CR LF already there stays as it is.
std::string with_host_line_ends(const std::string& text);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_CONSOLE_H_
