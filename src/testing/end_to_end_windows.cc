// Starts the programs on Windows: CreateProcessW, with the standard handles
// given as inheritable handles of files.
#include <windows.h>

#include <cstring>
#include <cwctype>

#include "drives/dos_drive.h"
#include "testing/end_to_end.h"
#include "testing/end_to_end_platform.h"

namespace kva2zeb {

namespace fs = std::filesystem;

// The header's extern declaration makes this visible to other files; a const at namespace scope
// would otherwise be local to this one. run_and_wait below ignores stdout_terminal, so tests have
// to ask here first.
const bool kTerminalCanBeUsed = false;

namespace {

// One argument as the C runtime splits a command line: backslashes are
// doubled only where a quote follows them.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last of which escapes the quote: one
    // backslash and a quote become three and a quote. Before other characters they stay as they
    // are.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

std::wstring wide(const std::string& utf8) {
  return fs::u8path(utf8).wstring();
}

// This process's environment without the drive variables, and with extra.
std::wstring environment_block(const std::vector<std::string>& extra) {
  const std::wstring drive_prefix(
      kDriveVariablePrefix,
      kDriveVariablePrefix + std::strlen(kDriveVariablePrefix));
  std::wstring block;
  wchar_t* inherited = GetEnvironmentStringsW();
  // The block is a run of zero-terminated NAME=value strings with an empty one at its end.
  for (const wchar_t* entry = inherited; *entry != L'\0';
       entry += wcslen(entry) + 1) {
    std::wstring name(
        entry, std::min<std::size_t>(wcslen(entry), drive_prefix.size()));
    // Windows ignores the case of variable names, so a drive variable in lower case has to go as
    // well.
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
    if (name == drive_prefix) continue;
    block += entry;
    block += L'\0';
  }
  FreeEnvironmentStringsW(inherited);
  // Added after the filter, so a test can set drive variables of its own.
  for (const std::string& entry : extra) {
    block += wide(entry);
    block += L'\0';
  }
  return block + L'\0';
}

HANDLE inheritable(const fs::path& path, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts program; the caller waits for the process and closes its handle.
HANDLE start(const char* program, const std::vector<std::string>& args,
             const std::vector<std::string>& env, const fs::path& cwd,
             HANDLE in, HANDLE out, HANDLE err) {
  // Also the child's argv[0]; a relative path would mean something else once the child runs in
  // cwd.
  const std::wstring path = fs::absolute(program).wstring();
  std::wstring command_line = quoted(path);
  for (const std::string& a : args) command_line += L" " + quoted(wide(a));
  std::wstring block = environment_block(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets a buffer that can be changed.
  if (!CreateProcessW(path.c_str(), &command_line[0], nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, &block[0],
                      cwd.wstring().c_str(), &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Takes over the handle and closes it. nullptr from a failed start gives -1, and a crash code such
// as 0xC0000005 comes out as a negative int.
int wait_for(HANDLE process) {
  if (process == nullptr) return -1;
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

}  // namespace

int run_and_wait(const char* program, const std::vector<std::string>& args,
                 const RunOptions& options, const fs::path& out,
                 const fs::path& err, std::string*) {
  HANDLE out_file = inheritable(out, CREATE_ALWAYS);
  HANDLE err_file = inheritable(err, CREATE_ALWAYS);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Without stdin_path the child shares this process's own input, which must stay open afterwards;
  // only a file opened here is closed below.
  HANDLE in_file =
      options.stdin_path.empty()
          ? GetStdHandle(STD_INPUT_HANDLE)
          : CreateFileW(options.stdin_path.wstring().c_str(), GENERIC_READ,
                        FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  const int exit_code = wait_for(start(program, args, options.env, options.cwd,
                                       in_file, out_file, err_file));
  if (!options.stdin_path.empty()) CloseHandle(in_file);
  CloseHandle(out_file);
  CloseHandle(err_file);
  return exit_code;
}

// Standard error is in the C runtime's text mode, which ends lines in
// CR LF; the tests compare its lines.
std::string standard_error_lines(const std::string& written) {
  std::string out;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Only a CR right before an LF goes: "a\r\r\n" becomes "a\r\n", and a CR at the very end
    // stays.
    if (!(written[i] == '\r' && i + 1 < written.size() &&
          written[i + 1] == '\n')) {
      out += written[i];
    }
  }
  return out;
}

std::vector<int> EndToEndTest::run_at_once(
    const std::vector<std::string>& args, int runs,
    const std::vector<std::string>& env) {
  HANDLE null = inheritable("NUL", OPEN_EXISTING);
  std::vector<HANDLE> started;
  // All are started before the first wait, so that the runs can overlap. The exit codes come in
  // starting order.
  for (int i = 0; i < runs; ++i) {
    started.push_back(start(KVA2ZEB_BINARY, args, env, drive_c_,
                            GetStdHandle(STD_INPUT_HANDLE), null, null));
  }
  std::vector<int> exit_codes;
  for (HANDLE process : started) exit_codes.push_back(wait_for(process));
  CloseHandle(null);
  return exit_codes;
}

std::shared_ptr<void> hold_open(const fs::path& path) {
  // Share mode 0 makes other opens fail until the handle is closed, which the shared_ptr's deleter
  // does.
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << path << ": error " << GetLastError();
    return nullptr;
  }
  return std::shared_ptr<void>(file, CloseHandle);
}

std::shared_ptr<void> hold_in_another_program(const fs::path&, const char*,
                                              std::uint64_t*) {
  return nullptr;
}

namespace {

// Deletes depth first, since RemoveDirectoryW takes only an empty directory, and makes files
// writable first, since DeleteFileW refuses a read-only one.
void remove_below(const std::wstring& root) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // These two would lead back into root or out of it. continue still runs FindNextFileW in the
      // loop's condition, so the search moves on.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = root + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        remove_below(child);
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    // An open search keeps the directory in use, so it is closed before the removal.
    FindClose(search);
  }
  RemoveDirectoryW(root.c_str());
}

}  // namespace

// The C++ library's own removal stops at read-only files and at paths
// longer than 260 characters.
void remove_tree(const fs::path& path) {
  remove_below(L"\\\\?\\" + fs::absolute(path).make_preferred().wstring());
}

bool make_fifo(const std::string&) { return false; }

}  // namespace kva2zeb
