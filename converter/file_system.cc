#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kva2zeb {

namespace {

std::string reason(int error) { return std::strerror(error); }

class HostInputFile : public InputFile {
 public:
  HostInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~HostInputFile() override { ::close(fd_); }
  HostInputFile(const HostInputFile&) = delete;
  HostInputFile& operator=(const HostInputFile&) = delete;

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    ssize_t n;
    do {
      n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      *err = "cannot read " + path_ + ": " + reason(errno);
      return false;
    }
    *got = static_cast<std::size_t>(n);
    return true;
  }

 private:
  int fd_;
  std::string path_;
};

// While the data file is being replaced, a signal that would end the process
// waits until the temporary file is renamed or removed, and a file size limit
// makes the write fail instead of ending the process, so that nothing is left
// half done.
class ReplaceSignalGuard {
 public:
  ReplaceSignalGuard() {
    sigset_t deferred;
    sigemptyset(&deferred);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      sigaddset(&deferred, signal);
    }
    sigprocmask(SIG_BLOCK, &deferred, &saved_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_xfsz_);
  }
  ~ReplaceSignalGuard() {
    sigaction(SIGXFSZ, &saved_xfsz_, nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  ReplaceSignalGuard(const ReplaceSignalGuard&) = delete;
  ReplaceSignalGuard& operator=(const ReplaceSignalGuard&) = delete;

 private:
  sigset_t saved_mask_;
  struct sigaction saved_xfsz_;
};

bool write_all(int fd, const std::string& contents, std::string* reason_out) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      *reason_out = reason(errno);
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The permission bits a newly created file gets from this process.
mode_t default_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool read_up_to(InputFile* file, std::size_t limit, std::string* data,
                std::string* err) {
  data->clear();
  char buffer[8192];
  while (data->size() < limit) {
    std::size_t got = 0;
    const std::size_t want = std::min(sizeof buffer, limit - data->size());
    if (!file->read(buffer, want, &got, err)) return false;
    if (got == 0) break;
    data->append(buffer, got);
  }
  return true;
}

std::unique_ptr<InputFile> HostFileSystem::open_for_reading(
    const std::string& path, std::string* err) {
  // O_NONBLOCK keeps a FIFO at the path from stalling the open; it does not
  // change how a regular file reads.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *err = "cannot open " + path + ": " + reason(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *err = "cannot open " + path + ": " + reason(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = "cannot open " + path + ": " +
           (S_ISDIR(st.st_mode) ? reason(EISDIR) : "not a regular file");
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostInputFile>(fd, path);
}

bool HostFileSystem::exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool HostFileSystem::list_directory(const std::string& path,
                                    std::vector<std::string>* names,
                                    std::string* err) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    *err = "cannot list " + path + ": " + reason(errno);
    return false;
  }
  names->clear();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names->emplace_back(entry->d_name);
  }
  int read_error = errno;
  if (::closedir(dir) != 0 && read_error == 0) read_error = errno;
  if (read_error != 0) {
    *err = "cannot list " + path + ": " + reason(read_error);
    return false;
  }
  return true;
}

bool HostFileSystem::replace_file(const std::string& path,
                                  const std::string& contents,
                                  std::string* err) {
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);

  struct stat old;
  mode_t mode;
  if (::stat(path.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) {
      *err = "cannot replace " + path + ": " + reason(EISDIR);
      return false;
    }
    if (!S_ISREG(old.st_mode)) {
      *err = "cannot replace " + path + ": not a regular file";
      return false;
    }
    // Root may write anywhere; the owner's write bit still says whether the
    // user meant the file to change.
    if ((old.st_mode & S_IWUSR) == 0) {
      *err = "cannot replace " + path + ": the file is read-only";
      return false;
    }
    mode = old.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = default_file_mode();
  } else {
    *err = "cannot replace " + path + ": " + reason(errno);
    return false;
  }

  ReplaceSignalGuard guard;
  std::string temp = (slash == std::string::npos ? "" : dir) + "." + base +
                     ".XXXXXX";
  int fd = ::mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot create a temporary file in " + dir + ": " + reason(errno);
    return false;
  }

  std::string failure;
  if (::fchmod(fd, mode) != 0) {
    failure = "cannot set the mode of " + temp + ": " + reason(errno);
  } else if (std::string why; !write_all(fd, contents, &why)) {
    failure = "cannot write " + temp + ": " + why;
  } else if (::fsync(fd) != 0) {
    failure = "cannot flush " + temp + " to disk: " + reason(errno);
  }
  if (::close(fd) != 0 && failure.empty()) {
    failure = "cannot close " + temp + ": " + reason(errno);
  }
  if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0) {
    failure = "cannot rename " + temp + " to " + path + ": " + reason(errno);
  }
  if (!failure.empty()) {
    ::unlink(temp.c_str());
    *err = failure;
    return false;
  }

  // The new file is in place; syncing its directory only makes the rename
  // survive a power loss, so a failure here is not the run's failure.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

bool HostFileSystem::create_file(const std::string& path,
                                 const std::string& contents,
                                 std::string* err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = "cannot create " + path + ": " + reason(errno);
    return false;
  }
  std::string failure;
  if (std::string why; !write_all(fd, contents, &why)) {
    failure = "cannot write " + path + ": " + why;
  }
  if (::close(fd) != 0 && failure.empty()) {
    failure = "cannot close " + path + ": " + reason(errno);
  }
  if (!failure.empty()) {
    ::unlink(path.c_str());
    *err = failure;
    return false;
  }
  return true;
}

bool HostFileSystem::create_directory(const std::string& path,
                                      std::string* err) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    *err = "cannot create directory " + path + ": " + reason(errno);
    return false;
  }
  return true;
}

}  // namespace kva2zeb
