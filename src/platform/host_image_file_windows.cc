// Image files on Windows. An emulator's open handle to an image keeps
// others from writing it through the sharing mode, so the sharing modes do
// what the locks do on a POSIX host.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/host_files.h"
#include "platform/host_image_file.h"
#include "platform/image_holders.h"
#include "platform/windows_paths.h"

namespace kva2zeb {

namespace {

// The file position of a call that reads or writes at offset.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xffffffffu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// One call moves at most this much, well inside what a DWORD counts.
constexpr std::size_t kChunk = 1 << 20;

class HostImageFile : public HostImageFileBase {
 public:
  HostImageFile(HANDLE file, std::string path, std::uint64_t size,
                bool writable)
      : HostImageFileBase(std::move(path), size, writable), file_(file) {}
  ~HostImageFile() override { CloseHandle(file_); }
  HostImageFile(const HostImageFile&) = delete;
  HostImageFile& operator=(const HostImageFile&) = delete;

 protected:
  bool read_some(std::uint64_t offset, char* buffer, std::size_t size,
                 std::size_t* got, std::string* reason) override {
    const DWORD want = static_cast<DWORD>(std::min(size, kChunk));
    OVERLAPPED position = at(offset);
    DWORD n = 0;
    if (!ReadFile(file_, buffer, want, &n, &position)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) {
        *reason = system_reason(error);
        return false;
      }
    }
    *got = n;
    return true;
  }

  bool write_some(std::uint64_t offset, const char* data, std::size_t size,
                  std::size_t* put, std::string* reason) override {
    const DWORD want = static_cast<DWORD>(std::min(size, kChunk));
    OVERLAPPED position = at(offset);
    DWORD n = 0;
    if (!WriteFile(file_, data, want, &n, &position)) {
      *reason = system_reason(GetLastError());
      return false;
    }
    if (n == 0) {
      *reason = system_reason(ERROR_DISK_FULL);
      return false;
    }
    *put = n;
    return true;
  }

  bool flush(std::string* reason) override {
    if (FlushFileBuffers(file_)) return true;
    *reason = system_reason(GetLastError());
    return false;
  }

 private:
  HANDLE file_;
};

// Why the image at path cannot be opened as asked.
std::string open_error(const std::string& path, const std::wstring& wide,
                       bool for_writing, DWORD error) {
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return not_a_regular_file(path);
  }
  if (for_writing && error == ERROR_SHARING_VIOLATION) {
    // The sharing modes do not say whether the holder writes, or only keeps
    // others from writing; either way it is in the way.
    const std::vector<ImageHolder> holders = programs_using(wide);
    return holders.empty() ? held_by_another_program(path)
                           : held_open_by(path, "open", holders);
  }
  if (for_writing && error == ERROR_ACCESS_DENIED) {
    return read_only_for_this_user(path);
  }
  if (for_writing && error == ERROR_WRITE_PROTECT) {
    return on_read_only_file_system(path);
  }
  return open_failure(path, system_reason(error));
}

}  // namespace

std::unique_ptr<ImageFile> open_host_image(const std::string& path,
                                           bool for_writing, std::string* err,
                                           std::chrono::milliseconds lock_wait,
                                           const LockWaitNotice& notice) {
  std::wstring wide;
  if (!host_path(path, &wide)) {
    *err = open_failure(path, system_reason(ERROR_NO_UNICODE_TRANSLATION));
    return nullptr;
  }
  // A writer shares the image with readers only: it cannot open while
  // another program has it open for writing, or only for reading without
  // letting others write, and while it writes no other program can open the
  // image for writing. A reader lets anyone write meanwhile.
  const DWORD access =
      for_writing ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share =
      for_writing ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A writer that finds another holding the image waits for it to let go.
  LockWait wait(path, lock_wait, notice,
                [&wide] { return programs_using(wide); });
  HANDLE file;
  DWORD error = 0;
  while (true) {
    file = CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    error = GetLastError();
    if (!for_writing || error != ERROR_SHARING_VIOLATION || !wait.again()) {
      break;
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    *err = open_error(path, wide, for_writing, error);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION about;
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *err = not_a_regular_file(path);
  } else if (!GetFileInformationByHandle(file, &about) ||
             !GetFileSizeEx(file, &size)) {
    *err = open_failure(path, system_reason(GetLastError()));
  } else if (for_writing &&
             (about.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Wine lets a program that runs with root's rights open a read-only
    // file for writing; the attribute still says that it is not to change.
    *err = read_only_for_this_user(path);
  } else {
    return std::make_unique<HostImageFile>(
        file, path, static_cast<std::uint64_t>(size.QuadPart), for_writing);
  }
  CloseHandle(file);
  return nullptr;
}

}  // namespace kva2zeb
