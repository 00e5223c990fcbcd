// What the POSIX file system and image files share in calling the system.
#ifndef KVA2ZEB_PLATFORM_POSIX_CALLS_H_
#define KVA2ZEB_PLATFORM_POSIX_CALLS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host_files.h"

namespace kva2zeb {

// Makes call again for as long as a signal interrupts it.
template <typename Call>
auto retry_interrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

// Opens path and looks at what was opened through the descriptor, so that
// it is what will be read or written. Opens with flags, O_CLOEXEC and
// O_NONBLOCK, which keeps a FIFO at the path from stalling the open and does
// not change how a regular file reads or writes. The descriptor of a regular
// file, with *st; otherwise -1, with the system's *error, or with *error 0 and
// *st telling what is there instead.
inline int open_regular_file(const std::string& path, int flags,
                             struct stat* st, int* error) {
  int fd = retry_interrupted(
      [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK); });
  *error = fd < 0 ? errno : ::fstat(fd, st) != 0 ? errno : 0;
  if (fd >= 0 && (*error != 0 || !S_ISREG(st->st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Writes all of contents to fd. False, with the system's *error, when a
// write fails.
inline bool write_all(int fd, const std::string& contents, int* error) {
  return write_in_pieces(
      contents,
      [fd, error](const char* data, std::size_t size, std::size_t* written) {
        const ssize_t n =
            retry_interrupted([&] { return ::write(fd, data, size); });
        if (n < 0) {
          *error = errno;
          return false;
        }
        *written = static_cast<std::size_t>(n);
        return true;
      });
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_POSIX_CALLS_H_
