/*
 * Converts text between UTF-8 and UTF-16, and builds on that to prepare paths for system calls and
 * to word system errors. A path goes from host_path through wide_path to widen, where invalid
 * UTF-8 comes out empty; host_path turns that into false. No state is kept between calls.
 */
#include "platform/windows_paths.h"

namespace kva2zeb {

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS,
                                            text.data(), size, nullptr, 0);
  if (wide_size <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size,
                      &wide[0], wide_size);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int wide_size = static_cast<int>(wide.size());
  // With flags 0 an unpaired surrogate becomes U+FFFD instead of failing the call.
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size,
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, &text[0], size,
                      nullptr, nullptr);
  return text;
}

std::wstring wide_path(const std::string& path) {
  std::wstring wide = widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Room for the 8.3 name that a directory's path must leave.
  constexpr std::size_t kPlainLimit = MAX_PATH - 12;
  // MAX_PATH is 260, so 247 characters stay plain and 248 do not.
  if (wide.size() < kPlainLimit || wide.compare(0, 4, L"\\\\?\\") == 0) {
    return wide;
  }
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
  // size counts the terminating null and length does not, so a length of size or more means the
  // path outgrew the buffer between the calls.
  if (length == 0 || length >= size) return wide;
  full.resize(length);
  // \\server\share\f becomes \\?\UNC\server\share\f, substr(1) keeping one of the two leading
  // backslashes.
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

bool host_path(const std::string& path, std::wstring* wide) {
  *wide = wide_path(path);
  return !wide->empty() || path.empty();
}

std::string system_reason(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return "the file is in use by another program";
  }
  wchar_t* buffer = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (size > 0) {
    text = narrow(std::wstring(buffer, size));
    LocalFree(buffer);
  }
  // System messages usually end in a full stop and CR LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' ||
                           text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace kva2zeb
