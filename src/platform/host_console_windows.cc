// Arguments and standard output on Windows. The narrow arguments are in the
// ANSI code page, which cannot hold every name; the wide ones can. CR LF ends
// a line, and the C runtime's text mode would add a CR before every LF, also
// before one that a CR already precedes, so standard output is made binary
// and the CRs are added here.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/code_page_437.h"
#include "platform/host_console.h"
#include "platform/windows_paths.h"

namespace {

struct StartupInfo {
  int new_mode;
};

}  // namespace

// The C runtime's own split of the wide-character command line.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env,
                              int expand_wildcards, StartupInfo* startup);

namespace kva2zeb {

std::vector<std::string> host_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  StartupInfo startup{0};
  if (__wgetmainargs(&count, &wide, &env, 0, &startup) != 0) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
  return args;
}

namespace {

bool is_console(DWORD handle_id) {
  const HANDLE handle = GetStdHandle(handle_id);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode);
}

}  // namespace

bool standard_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

// A process has at most one console.
bool standard_error_shares_terminal() {
  return is_console(STD_OUTPUT_HANDLE) && is_console(STD_ERROR_HANDLE);
}

void use_exact_standard_output() { _setmode(_fileno(stdout), _O_BINARY); }

void use_exact_standard_input() { _setmode(_fileno(stdin), _O_BINARY); }

bool write_standard_output(const std::string& text, std::string* err) {
  use_exact_standard_output();
  const std::string out = with_host_line_ends(text);
  // Output larger than the stream's buffer goes out in the write, so its
  // failure shows there rather than in the flush.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() ||
      std::fflush(stdout) != 0) {
    *err =
        std::string("cannot write to standard output: ") + std::strerror(errno);
    return false;
  }
  return true;
}

std::string with_host_line_ends(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// A console shows the bytes of a narrow write in its own code page, so
// UTF-8 text reaches it as wide characters; output sent anywhere else stays
// UTF-8.
bool write_standard_output_text(const std::string& text, std::string* err) {
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console == nullptr || console == INVALID_HANDLE_VALUE ||
      !GetConsoleMode(console, &mode)) {
    return write_standard_output(text, err);
  }
  const std::wstring wide = widen(with_host_line_ends(text));
  if (wide.empty()) return write_standard_output(text, err);
  std::fflush(stdout);
  // A console takes a limited amount in one call.
  constexpr std::size_t kChunk = 8192;
  for (std::size_t done = 0; done < wide.size();) {
    const auto size = static_cast<DWORD>(std::min(wide.size() - done, kChunk));
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + done, size, &written, nullptr) ||
        written == 0) {
      *err =
          "cannot write to standard output: " + system_reason(GetLastError());
      return false;
    }
    done += written;
  }
  return true;
}

bool write_standard_output_dos_text(const std::string& dos_text,
                                    std::string* err) {
  return standard_output_is_terminal()
             ? write_standard_output_text(cp437_to_utf8(dos_text), err)
             : write_standard_output(dos_text, err);
}

}  // namespace kva2zeb
