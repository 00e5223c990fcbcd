// Image files on a POSIX host.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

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

// How a writer keeps others off an image while it writes, in locks on
// single bytes of the file, taken through this descriptor alone: open file
// description locks belong to it, not to the process, so that closing
// another descriptor of this process on the image drops none of them.
//
// QEMU says what it does with an image by shared locks on single bytes:
// 100 + n while it uses permission n, 200 + n while it lets no one else
// have it (n: 0 consistent read, 1 write, 2 write unchanged, 3 resize,
// 4 graph change), and it refuses an image where another's bytes conflict
// with its own. A writer here takes the bytes of one that reads, writes
// and resizes (a container grows its file) and shares only reading: a QEMU
// that only reads goes on beside it, and one that writes or lets no one
// write refuses the image while this writer holds it, and is refused by
// it at once. Runs of this program take turns by an exclusive lock on
// byte 300, past QEMU's bytes, which a run waits for; so it also waits
// for another program's lock on the whole file (an older run's, or an
// emulator's, by fcntl or by flock), or its exclusive lock on any byte,
// and is refused if that is not let go within the wait.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
constexpr int kGetLock = F_OFD_GETLK;
#else
constexpr int kSetLock = F_SETLK;
constexpr int kGetLock = F_GETLK;
#endif

constexpr off_t kTurnByte = 300;
constexpr off_t kQemuUses = 100;
constexpr off_t kQemuDoesNotShare = 200;
// QEMU's permissions, by their n.
constexpr off_t kConsistentRead = 0;
constexpr off_t kWrite = 1;
constexpr off_t kWriteUnchanged = 2;
constexpr off_t kResize = 3;
constexpr off_t kGraphChange = 4;
constexpr off_t kUsed[] = {kConsistentRead, kWrite, kResize};
constexpr off_t kNotShared[] = {kWrite, kWriteUnchanged, kResize, kGraphChange};

struct flock range(short type, off_t start, off_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;  // 0: to the end of the file and past it
  return lock;
}

// 0, or the system's error; EAGAIN where another holds a lock in the way.
int set_lock(int fd, short type, off_t start, off_t length) {
  struct flock lock = range(type, start, length);
  if (retry_interrupted([&] { return ::fcntl(fd, kSetLock, &lock); }) == 0) {
    return 0;
  }
  return errno == EACCES ? EAGAIN : errno;
}

// Whether another descriptor holds a lock on the range that one of type
// would be kept from, in *held; or the system's error.
int held_elsewhere(int fd, short type, off_t start, off_t length, bool* held) {
  struct flock lock = range(type, start, length);
  if (::fcntl(fd, kGetLock, &lock) != 0) return errno;
  *held = lock.l_type != F_UNLCK;
  return 0;
}

// This writer's turn among the runs of this program, and no other
// program's lock on the whole file or exclusive lock anywhere in it: 0, or
// EAGAIN while another holds one, or the system's error.
int take_turn(int fd) {
  if (const int error = set_lock(fd, F_WRLCK, kTurnByte, 1)) return error;
  if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    return errno == EWOULDBLOCK ? EAGAIN : errno;
  }
  bool held = false;
  if (const int error = held_elsewhere(fd, F_RDLCK, 0, 0, &held)) return error;
  return held ? EAGAIN : 0;
}

// Polled rather than waited for with F_OFD_SETLKW, which would wait for as
// long as an emulator runs.
bool wait_for_turn(int fd, const std::string& path, LockWait* wait,
                   std::string* err) {
  for (;;) {
    const int error = take_turn(fd);
    if (error == 0) return true;
    if (error == EAGAIN && wait->again()) continue;
    *err = error == EAGAIN ? wait->given_up()
                           : cannot("lock", path, std::strerror(error));
    return false;
  }
}

enum class QemuConflict { kNone, kWrites, kKeepsWritersOut };

// Takes QEMU's bytes of this writer, then looks for another's that conflict
// with them, as QEMU does: whichever of two takes its bytes second finds
// the other's. They are shared locks, which no QEMU's bytes keep off; an
// exclusive lock on one is a writer's. 0, or the system's error.
int take_qemu_bytes(int fd, QemuConflict* conflict) {
  *conflict = QemuConflict::kNone;
  std::vector<off_t> bytes;
  for (const off_t n : kUsed) bytes.push_back(kQemuUses + n);
  for (const off_t n : kNotShared) bytes.push_back(kQemuDoesNotShare + n);
  for (const off_t byte : bytes) {
    const int error = set_lock(fd, F_RDLCK, byte, 1);
    if (error == EAGAIN) *conflict = QemuConflict::kWrites;
    if (error != 0) return error == EAGAIN ? 0 : error;
  }
  // Another that uses what this writer does not share, or that does not
  // share what it uses.
  const struct {
    const off_t* permissions;
    std::size_t count;
    off_t base;
    QemuConflict conflict;
  } checks[] = {
      {kNotShared, std::size(kNotShared), kQemuUses, QemuConflict::kWrites},
      {kUsed, std::size(kUsed), kQemuDoesNotShare,
       QemuConflict::kKeepsWritersOut},
  };
  for (const auto& check : checks) {
    for (std::size_t i = 0; i < check.count; ++i) {
      bool held = false;
      const off_t byte = check.base + check.permissions[i];
      if (const int error = held_elsewhere(fd, F_WRLCK, byte, 1, &held)) {
        return error;
      }
      if (held) {
        *conflict = check.conflict;
        return 0;
      }
    }
  }
  return 0;
}

// Takes this run's turn, then QEMU's bytes, before anything of the image
// is read; a QEMU in the way is refused at once, naming who has the image
// open (st).
bool lock_for_writing(int fd, const std::string& path, const struct stat& st,
                      LockWait* wait, std::string* err) {
  if (!wait_for_turn(fd, path, wait, err)) return false;
  QemuConflict conflict = QemuConflict::kNone;
  if (const int error = take_qemu_bytes(fd, &conflict)) {
    *err = cannot("lock", path, std::strerror(error));
    return false;
  }
  if (conflict == QemuConflict::kNone) return true;
  const std::vector<ImageHolder> holders =
      holders_in_proc("/proc", static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino));
  *err = conflict == QemuConflict::kWrites
             ? locked_for_writing(path, holders)
             : locked_against_writers(path, holders);
  return false;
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

std::unique_ptr<ImageFile> open_host_image(const std::string& path,
                                           bool for_writing, std::string* err,
                                           std::chrono::milliseconds lock_wait,
                                           const LockWaitNotice& notice) {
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
  if (for_writing && !lock_for_writing(fd, path, st, &wait, err)) {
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
  // An emulator that locks its image is refused by the locks; one that does
  // not is found here, while the turn keeps other runs away. Where the kernel
  // said a moment ago that no one wrote this file, the look through every
  // process is spared, unless waiting for others gave a writer time to come.
  const bool still_unwritten = unwritten && !wait.waited() &&
                               asked.st_dev == st.st_dev &&
                               asked.st_ino == st.st_ino;
  if (for_writing && !still_unwritten) {
    const std::vector<ImageHolder> writers =
        writers_in_proc("/proc", static_cast<std::uint64_t>(st.st_dev),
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
