// The texts that the Windows host code passes to and gets from the system:
// paths inside the program are UTF-8 and separate with slashes; the
// wide-character calls take UTF-16 with backslashes.
#ifndef KVA2ZEB_PLATFORM_WINDOWS_PATHS_H_
#define KVA2ZEB_PLATFORM_WINDOWS_PATHS_H_

#include <windows.h>

#include <string>

namespace kva2zeb {

// Empty when text is not valid UTF-8.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& wide);

// The path for a wide-character call. A path too long for the plain form
// becomes an absolute \\?\ path, which the system takes as it is.
std::wstring wide_path(const std::string& path);

// False when the path is not valid UTF-8: such a name cannot be on the host
// at all.
bool host_path(const std::string& path, std::wstring* wide);

// The system's reason for an error, without its final full stop. Another
// program's open handle gets a reason that says so plainly.
std::string system_reason(DWORD error);

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_WINDOWS_PATHS_H_
