// Image files on a POSIX host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host_files.h"
#include "platform/host_image_file.h"
#include "platform/image_holders.h"
#include "platform/posix_calls.h"

namespace kva2zeb {

namespace {

class HostImageFile : public HostImageFileBase {
 public:
  HostImageFile(int fd, std::string path, std::uint64_t size, bool writable)
      : HostImageFileBase(std::move(path), size, writable), fd_(fd) {}
  ~HostImageFile() override { ::close(fd_); }
  HostImageFile(const HostImageFile&) = delete;
  HostImageFile& operator=(const HostImageFile&) = delete;

 protected:
  bool read_some(std::uint64_t offset, char* buffer, std::size_t size,
                 std::size_t* got, std::string* reason) override {
    const ssize_t n = retry_interrupted(
        [&] { return ::pread(fd_, buffer, size, static_cast<off_t>(offset)); });
    if (n < 0) {
      *reason = std::strerror(errno);
      return false;
    }
    *got = static_cast<std::size_t>(n);
    return true;
  }

  bool write_some(std::uint64_t offset, const char* data, std::size_t size,
                  std::size_t* put, std::string* reason) override {
    const ssize_t n = retry_interrupted(
        [&] { return ::pwrite(fd_, data, size, static_cast<off_t>(offset)); });
    if (n <= 0) {
      *reason = std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    *put = static_cast<std::size_t>(n);
    return true;
  }

  bool flush(std::string* reason) override {
    if (::fsync(fd_) == 0) return true;
    *reason = std::strerror(errno);
    return false;
  }

 private:
  int fd_;
};

// Opens the image as open_regular_file does, for writing. A lease that
// another program holds on it, as another run of this program holds one
// for microseconds, turns away such an open, which does not wait, until it
// is let go: tried again while *wait lasts.
int open_for_writing(const std::string& path, LockWait* wait, struct stat* st,
                     int* error) {
  for (;;) {
    const int fd = open_regular_file(path, O_RDWR | O_NOCTTY, st, error);
    if (fd >= 0 || *error != EWOULDBLOCK || !wait->again()) return fd;
  }
}

// A lock on the whole file that conflicts with any lock another program
// holds on any byte of it: QEMU holds shared locks on single bytes for as
// long as it runs an image, even one it only reads. Open file description
// locks belong to this descriptor, not to the process, so that no other
// descriptor of this process drops them by closing the file.
bool lock_whole_image(int fd, const std::string& path, LockWait* wait,
                      std::string* err) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  const int command = F_OFD_SETLK;
#else
  const int command = F_SETLK;
#endif
  // Polled rather than waited for with F_OFD_SETLKW, which would wait for
  // as long as an emulator runs.
  while (::fcntl(fd, command, &lock) != 0) {
    if (errno == EINTR) continue;
    const bool held = errno == EAGAIN || errno == EACCES;
    if (held && wait->again()) continue;
    *err = held ? wait->given_up() : cannot("lock", path, std::strerror(errno));
    return false;
  }
  return true;
}

// Whether no one has the image at path open for writing, asked before this
// run opens it for writing itself, which would count; *st is the file asked
// about. A write lease on the writer's own descriptor would be refused too
// for the reader that the drive keeps open on the image.
bool written_by_no_one(const std::string& path, struct stat* st) {
  int error = 0;
  const int fd = open_regular_file(path, O_RDONLY | O_NOCTTY, st, &error);
  if (fd < 0) return false;
  const bool no_one = open_for_writing_nowhere(fd);
  ::close(fd);
  return no_one;
}

}  // namespace

std::unique_ptr<ImageFile> open_host_image(
    const std::string& path, bool for_writing, std::string* err,
    std::chrono::milliseconds lock_wait, const LockWaitNotice& notice) {
  struct stat asked = {};
  const bool unwritten = for_writing && written_by_no_one(path, &asked);
  struct stat st = {};
  // Who holds the image, as far as /proc shows it: the file opened, or,
  // before that, the one asked about.
  LockWait wait(path, lock_wait, notice, [&st, &asked] {
    const struct stat& file = st.st_ino != 0 ? st : asked;
    return holders_in_proc("/proc", static_cast<std::uint64_t>(file.st_dev),
                           static_cast<std::uint64_t>(file.st_ino));
  });
  int error = 0;
  const int fd =
      for_writing ? open_for_writing(path, &wait, &st, &error)
                  : open_regular_file(path, O_RDONLY | O_NOCTTY, &st, &error);
  if (fd < 0) {
    *err = error == 0 ? not_a_regular_file(path)
           : for_writing && (error == EACCES || error == EPERM)
               ? read_only_for_this_user(path)
           : for_writing && error == EROFS
               ? on_read_only_file_system(path)
               : open_failure(path, std::strerror(error));
    return nullptr;
  }
  if (for_writing && !lock_whole_image(fd, path, &wait, err)) {
    ::close(fd);
    return nullptr;
  }
  // A writer that held the lock meanwhile may have grown the file, as a
  // dynamic VHD grows by a block: its size counts as the lock finds it.
  if (for_writing && ::fstat(fd, &st) != 0) {
    *err = open_failure(path, std::strerror(errno));
    ::close(fd);
    return nullptr;
  }
  // An emulator that locks its image is refused by the lock, with the wait
  // that other runs of this program get; one that does not is found here,
  // while the lock keeps those runs away. Where the kernel said a moment
  // ago that no one wrote this file, the look through every process is
  // spared, unless waiting for others gave a writer time to come.
  const bool still_unwritten = unwritten && !wait.waited() &&
                               asked.st_dev == st.st_dev &&
                               asked.st_ino == st.st_ino;
  if (for_writing && !still_unwritten) {
    const std::vector<ImageHolder> writers = writers_in_proc(
        "/proc", static_cast<std::uint64_t>(st.st_dev),
        static_cast<std::uint64_t>(st.st_ino));
    if (!writers.empty()) {
      *err = held_open_by(path, "open for writing", writers);
      ::close(fd);
      return nullptr;
    }
  }
  return std::make_unique<HostImageFile>(
      fd, path, static_cast<std::uint64_t>(st.st_size), for_writing);
}

}  // namespace kva2zeb
