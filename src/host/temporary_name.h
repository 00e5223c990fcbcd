// The name of the temporary file that a replace writes beside the file it
// replaces: a dot, the file's name, a dot and a random suffix, so that it
// is hidden on POSIX hosts, sorts beside the file and tells whose it is.
#ifndef KVA2ZEB_HOST_TEMPORARY_NAME_H_
#define KVA2ZEB_HOST_TEMPORARY_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kva2zeb {

constexpr std::size_t TEMPORARY_SUFFIX_SIZE = 6;

// The temporary file's name for the file named base, with suffix.
std::string temporary_name(std::string_view base, std::string_view suffix);

// A new random suffix of TEMPORARY_SUFFIX_SIZE letters and digits.
std::string temporary_suffix();

// Whether name is a temporary file's name for the file named base, with
// any suffix.
bool is_temporary_name(std::string_view name, std::string_view base);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_TEMPORARY_NAME_H_
