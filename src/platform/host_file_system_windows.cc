// The host's files on Windows. Paths inside the program are UTF-8 and
// separate with slashes; they become UTF-16 with backslashes at each call.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "host/hint.h"
#include "host/replace_refusal.h"
#include "platform/host_file_system.h"
#include "platform/host_files.h"
#include "platform/windows_paths.h"

namespace kva2zeb {

namespace {

// The message of a failed call, with the system's reason for error.
std::string host_error(const std::string& action, const std::string& path,
                       DWORD error) {
  return cannot(action, path, system_reason(error));
}

std::string join(const std::string& dir, const std::string& name) {
  return join_host_path(dir, name, '\\');
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY ||
         error == ERROR_BAD_NETPATH || error == ERROR_BAD_PATHNAME ||
         error == ERROR_NO_UNICODE_TRANSLATION;
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

bool write_all(HANDLE file, const std::string& contents, DWORD* error) {
  return write_in_pieces(
      contents,
      [file, error](const char* data, std::size_t size, std::size_t* written) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        DWORD n = 0;
        if (!WriteFile(file, data, chunk, &n, nullptr)) {
          *error = GetLastError();
          return false;
        }
        *written = n;
        return true;
      });
}

class HostInputFile : public InputFile {
 public:
  HostInputFile(HANDLE file, std::string path)
      : file_(file), path_(std::move(path)) {}

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    DWORD n = 0;
    if (!ReadFile(file_.get(), buffer, want, &n, nullptr)) {
      *err = host_error("read", path_, GetLastError());
      return false;
    }
    *got = n;
    return true;
  }

 private:
  Handle file_;
  std::string path_;
};

// Another run takes a temporary file for abandoned only when it can open it
// for deletion without letting anyone else read it (remove_if_abandoned).
// The claim is a second handle that reads: as long as it is open, that open
// fails, while a rename, which it lets delete the name, still works. The
// claim lasts until the file has been renamed into place.
class HostOutputFile : public OutputFile {
 public:
  HostOutputFile(HANDLE file, HANDLE claim, std::string path)
      : file_(file), claim_(claim), path_(std::move(path)) {}

  bool write(const std::string& data, std::string* err) override {
    DWORD error = 0;
    if (!write_all(file_.get(), data, &error)) {
      *err = host_error("write", path_, error);
      return false;
    }
    return true;
  }

  bool sync(std::string* err) override {
    if (!FlushFileBuffers(file_.get())) {
      *err = host_error("flush to disk", path_, GetLastError());
      return false;
    }
    return true;
  }

  // The attributes that a user gives a file. Its security comes from the
  // directory, as the old file's did unless it was given its own.
  bool copy_attributes_from(const std::string& path,
                            std::string* err) override {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      *err = host_error("read the attributes of", path, GetLastError());
      return false;
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    // The contents are new, so the file is marked for backup, as the write
    // has marked it.
    basic.FileAttributes = (attributes & kKept) | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic,
                                    sizeof basic)) {
      *err = host_error("set the attributes of", path_, GetLastError());
      return false;
    }
    return true;
  }

  bool close(std::string* err) override {
    if (!file_.close()) {
      *err = host_error("close", path_, GetLastError());
      return false;
    }
    return true;
  }

 private:
  Handle file_;
  Handle claim_;
  std::string path_;
};

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

bool HostEnvironment::host_path(const std::string& name,
                                std::string* path) const {
  const wchar_t* value = _wgetenv(widen(name).c_str());
  if (value == nullptr) return false;
  *path = narrow(value);
  for (char& c : *path) {
    if (c == '/') c = '\\';
  }
  return true;
}

bool HostEnvironment::home_directory(std::string* path) const {
  return host_path("USERPROFILE", path) && !path->empty();
}

bool HostEnvironment::current_directory(std::string* path) const {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
    if (size == 0) return false;
    if (size < buffer.size()) {
      buffer.resize(size);
      break;
    }
    // Too small: size is what the whole name needs, its terminator included.
    buffer.resize(size);
  }
  *path = narrow(buffer);
  return true;
}

bool HostFileSystem::unicode_names() const { return true; }

char HostFileSystem::path_separator() const { return '\\'; }

Lookup HostFileSystem::probe(const std::string& path, FileInfo* info,
                             std::string* err) {
  std::wstring wide;
  if (!host_path(path, &wide)) return Lookup::kMissing;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    if (is_missing(error)) return Lookup::kMissing;
    *err = host_error("look for", path, error);
    return Lookup::kFailed;
  }
  const DWORD attributes = data.dwFileAttributes;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->kind = directory ? FileInfo::Kind::kDirectory
               : (attributes & FILE_ATTRIBUTE_DEVICE) != 0
                   ? FileInfo::Kind::kOther
                   : FileInfo::Kind::kFile;
  info->writable = directory || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  // Windows finds a name in any case; the directory entry tells which
  // spelling it found. A drive's root has no entry.
  info->name.clear();
  if (wide.find_first_of(L"*?") == std::wstring::npos) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      info->name = narrow(found.cFileName);
      FindClose(search);
    }
  }
  return Lookup::kFound;
}

std::unique_ptr<InputFile> HostFileSystem::open_for_reading(
    const std::string& path, Lookup* found, std::string* name,
    std::string* err) {
  name->clear();
  *found = Lookup::kFailed;
  std::wstring wide;
  if (!host_path(path, &wide)) {
    *found = Lookup::kMissing;
    *err = host_error("open", path, ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  // Backup semantics let a directory open too, so that it can be told apart.
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (is_missing(error)) *found = Lookup::kMissing;
    *err = host_error("open", path, error);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(file.get(), &about)) {
    *err = host_error("open", path, GetLastError());
    return nullptr;
  }
  if ((about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    *err = open_failure(path, "it is a directory");
    return nullptr;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    *err = not_a_regular_file(path);
    return nullptr;
  }
  // As for probe: the directory entry tells which spelling was opened.
  if (wide.find_first_of(L"*?") == std::wstring::npos) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      *name = narrow(entry.cFileName);
      FindClose(search);
    }
  }
  *found = Lookup::kFound;
  return std::make_unique<HostInputFile>(file.release(), path);
}

namespace {

// Starts listing the directory at path: *search holds its first name in
// *found, or is INVALID_HANDLE_VALUE for a directory without names. False,
// with *err, when it cannot be listed.
bool start_listing(const std::string& path, WIN32_FIND_DATAW* found,
                   HANDLE* search, std::string* err) {
  std::wstring wide;
  if (!host_path(join(path, "*"), &wide)) {
    *err = host_error("list", path, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  *search = FindFirstFileW(wide.c_str(), found);
  if (*search != INVALID_HANDLE_VALUE) return true;
  // A drive's root has no "." entry, so an empty one matches nothing.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return true;
  *err = host_error("list", path, error);
  return false;
}

}  // namespace

bool HostFileSystem::can_list(const std::string& path, std::string* err) {
  WIN32_FIND_DATAW found;
  HANDLE search = INVALID_HANDLE_VALUE;
  if (!start_listing(path, &found, &search, err)) return false;
  if (search != INVALID_HANDLE_VALUE && !FindClose(search)) {
    *err = host_error("list", path, GetLastError());
    return false;
  }
  return true;
}

bool HostFileSystem::list_directory(const std::string& path,
                                    DirectoryNames* names, std::string* err) {
  WIN32_FIND_DATAW found;
  HANDLE search = INVALID_HANDLE_VALUE;
  names->clear();
  if (!start_listing(path, &found, &search, err)) return false;
  if (search == INVALID_HANDLE_VALUE) return true;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names->add(narrow(name));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    *err = host_error("list", path, error);
    return false;
  }
  return true;
}

// The data file is replaced where it is named, as MoveFileExW replaces a
// link itself and not what it leads to.
bool HostFileSystem::resolve_links(const std::string& path, std::string* target,
                                   std::string*) {
  *target = path;
  return true;
}

TemporaryTry try_temporary_name(const std::string& dir,
                                const std::string& candidate,
                                std::unique_ptr<OutputFile>* file,
                                std::string* err) {
  std::wstring wide;
  if (!host_path(candidate, &wide)) {
    *err = host_error("create a temporary file in", dir,
                      ERROR_NO_UNICODE_TRANSLATION);
    return TemporaryTry::kFailed;
  }
  Handle written(CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!written.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return TemporaryTry::kNameTaken;
    }
    *err = host_error("create a temporary file in", dir, error);
    if (error == ERROR_ACCESS_DENIED) *err = no_leave_to_create(*err, dir);
    return TemporaryTry::kFailed;
  }
  // The writing handle keeps other runs from deleting the file until the
  // claim is open.
  Handle claim(CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!claim.valid()) {
    const DWORD error = GetLastError();
    written.close();
    DeleteFileW(wide.c_str());
    *err = host_error("open", candidate, error);
    return TemporaryTry::kFailed;
  }
  *file = std::make_unique<HostOutputFile>(written.release(), claim.release(),
                                           candidate);
  return TemporaryTry::kClaimed;
}

bool HostFileSystem::remove_if_abandoned(const std::string& path, bool* removed,
                                         std::string* err) {
  *removed = false;
  std::wstring wide;
  if (!host_path(path, &wide)) return true;
  // Sharing neither reading nor writing, the open fails while the claim or
  // the writing handle of a running replace is open; the file goes when
  // this handle closes.
  Handle file(CreateFileW(
      wide.c_str(), DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (is_missing(error) || error == ERROR_SHARING_VIOLATION) return true;
    *err = host_error("remove", path, error);
    return false;
  }
  if (!file.close()) {
    *err = host_error("remove", path, GetLastError());
    return false;
  }
  *removed = true;
  return true;
}

// MoveFileExW replaces the name in one step, also while other runs read the
// old file. (ReplaceFileW, which also keeps the old file's security, moves
// the old file aside first: a run that starts meanwhile finds no data file.)
bool HostFileSystem::rename(const std::string& from, const std::string& to,
                            std::string* err) {
  std::wstring wide_from, wide_to;
  if (!host_path(from, &wide_from) || !host_path(to, &wide_to)) {
    *err =
        host_error("rename " + from + " to", to, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  // Windows refuses to rename over a file that is open anywhere, if only
  // for a moment: another run's claim just after its own rename, a virus
  // scanner. Such a refusal counts only once it has lasted a second.
  constexpr int kAttempts = 50;
  constexpr DWORD kPauseMs = 20;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) Sleep(kPauseMs);
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
      break;
    }
  }
  // A file that another program holds open without letting it be deleted
  // refuses the rename as if access were denied; say what it is.
  if (error == ERROR_ACCESS_DENIED) {
    Handle held(CreateFileW(wide_to.c_str(), DELETE, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr));
    if (!held.valid() && GetLastError() == ERROR_SHARING_VIOLATION) {
      error = ERROR_SHARING_VIOLATION;
    }
  }
  // The user can do something about the file in place, not about ours.
  *err = error == ERROR_SHARING_VIOLATION
             ? with_hint(replace_refusal(to, "another program has it open"),
                         "close that program and run again")
             : host_error("rename " + from + " to", to, error);
  return false;
}

bool HostFileSystem::remove(const std::string& path, std::string* err) {
  std::wstring wide;
  if (!host_path(path, &wide)) {
    *err = host_error("remove", path, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  if (!DeleteFileW(wide.c_str())) {
    *err = host_error("remove", path, GetLastError());
    return false;
  }
  return true;
}

// MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk, and
// Windows cannot flush a directory by itself.
bool HostFileSystem::sync_directory(const std::string&, std::string*) {
  return true;
}

bool HostFileCreator::create_file(const std::string& path,
                                  const std::string& contents,
                                  std::string* err) {
  std::wstring wide;
  if (!host_path(path, &wide)) {
    *err = host_error("create", path, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    *err = host_error("create", path, GetLastError());
    return false;
  }
  std::string failure;
  if (DWORD error = 0; !write_all(file.get(), contents, &error)) {
    failure = host_error("write", path, error);
  }
  if (!file.close() && failure.empty()) {
    failure = host_error("close", path, GetLastError());
  }
  if (!failure.empty()) {
    DeleteFileW(wide.c_str());
    *err = failure;
    return false;
  }
  return true;
}

bool HostFileCreator::create_directory(const std::string& path,
                                       std::string* err) {
  std::wstring wide;
  if (!host_path(path, &wide)) {
    *err = host_error("create directory", path, ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  if (!CreateDirectoryW(wide.c_str(), nullptr)) {
    *err = host_error("create directory", path, GetLastError());
    return false;
  }
  return true;
}

}  // namespace kva2zeb
