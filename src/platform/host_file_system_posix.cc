// The host's files on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/host_file_system.h"
#include "platform/host_files.h"
#include "platform/posix_calls.h"

namespace kva2zeb {

namespace {

// The message of a failed call, with the system's reason for error.
std::string host_error(const std::string& action, const std::string& path,
                       int error) {
  return cannot(action, path, std::strerror(error));
}

// Works on the text alone: a/b gives a, /b gives / and b gives the current directory as a dot.
std::string directory_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Inode numbers repeat across file systems, so the device must match too.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class HostInputFile : public InputFile {
 public:
  // Takes over fd, which the destructor closes; a copy would close the same descriptor twice,
  // hence no copying.
  HostInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~HostInputFile() override { ::close(fd_); }
  HostInputFile(const HostInputFile&) = delete;
  HostInputFile& operator=(const HostInputFile&) = delete;

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    // One read may deliver fewer bytes than size without being at the end; *got is 0 at the end of
    // the file.
    const ssize_t n =
        retry_interrupted([&] { return ::read(fd_, buffer, size); });
    if (n < 0) {
      *err = host_error("read", path_, errno);
      return false;
    }
    *got = static_cast<std::size_t>(n);
    return true;
  }

 private:
  int fd_;
  std::string path_;
};

// A temporary file holds two descriptions: fd_ for writing, closed and
// checked by close(), and claim_, which carries the lock that tells other
// runs that the file is not abandoned. The claim lasts until the file has
// been renamed into place.
class HostOutputFile : public OutputFile {
 public:
  HostOutputFile(int fd, int claim, std::string path)
      : fd_(fd), claim_(claim), path_(std::move(path)) {}
  ~HostOutputFile() override {
    // After close() fd_ is -1 and is passed over. Closing claim_ gives up the lock, so the object
    // must outlive the rename.
    if (fd_ >= 0) ::close(fd_);
    ::close(claim_);
  }
  HostOutputFile(const HostOutputFile&) = delete;
  HostOutputFile& operator=(const HostOutputFile&) = delete;

  bool write(const std::string& data, std::string* err) override {
    int error = 0;
    if (!write_all(fd_, data, &error)) {
      *err = host_error("write", path_, error);
      return false;
    }
    return true;
  }

  bool sync(std::string* err) override {
    // Needs fd_ still open, so it has to come before close().
    if (::fsync(fd_) != 0) {
      *err = host_error("flush to disk", path_, errno);
      return false;
    }
    return true;
  }

  bool copy_attributes_from(const std::string& path,
                            std::string* err) override {
    struct stat old;
    if (::stat(path.c_str(), &old) != 0) {
      *err = host_error("read the owner and mode of", path, errno);
      return false;
    }
    // Owner first: changing it may clear the set-user-ID bit. Only root may
    // give a file away; a user may still give it one of their groups.
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      if (errno != EPERM) {
        *err = host_error("set the owner of", path_, errno);
        return false;
      }
      // An owner of -1 leaves the owner as it is. If the group is refused with EPERM as well, the
      // file keeps the one it has and the copy goes on.
      if (::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) != 0 &&
          errno != EPERM) {
        *err = host_error("set the group of", path_, errno);
        return false;
      }
    }
    // The mask drops the file type and keeps the permission, set-ID and sticky bits: 0100644
    // becomes 0644.
    if (::fchmod(fd_, old.st_mode & 07777) != 0) {
      *err = host_error("set the mode of", path_, errno);
      return false;
    }
    return true;
  }

  bool close(std::string* err) override {
    // Gives up the number before closing, so that the destructor does not close it again, even
    // when this close fails; by then the number may belong to another file.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      *err = host_error("close", path_, errno);
      return false;
    }
    return true;
  }

 private:
  int fd_;
  int claim_;
  std::string path_;
};

}  // namespace

// A variable that is set but empty counts as found and gives an empty path; home_directory turns
// that case down itself.
bool HostEnvironment::host_path(const std::string& name,
                                std::string* path) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return false;
  *path = value;
  return true;
}

bool HostEnvironment::home_directory(std::string* path) const {
  return host_path("HOME", path) && !path->empty();
}

bool HostEnvironment::current_directory(std::string* path) const {
  std::string buffer(256, '\0');
  // ERANGE means that the buffer is too small, so it doubles, 256 to 512 and on, until the path
  // fits.
  while (::getcwd(&buffer[0], buffer.size()) == nullptr) {
    if (errno != ERANGE) return false;
    buffer.resize(buffer.size() * 2);
  }
  // Cuts the zero bytes that getcwd left unused behind the path.
  buffer.resize(std::strlen(buffer.c_str()));
  *path = std::move(buffer);
  return true;
}

bool HostFileSystem::unicode_names() const { return false; }

char HostFileSystem::path_separator() const { return '/'; }

Lookup HostFileSystem::probe(const std::string& path, FileInfo* info,
                             std::string* err) {
  struct stat st;
  // stat follows links, so the answer describes a link's target, and a link that leads nowhere
  // counts as missing.
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a file stands where the path needs a directory, so nothing can exist
    // below it.
    if (errno == ENOENT || errno == ENOTDIR) return Lookup::kMissing;
    *err = host_error("look for", path, errno);
    return Lookup::kFailed;
  }
  info->kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::kFile
               : S_ISDIR(st.st_mode) ? FileInfo::Kind::kDirectory
                                     : FileInfo::Kind::kOther;
  // Looks at the owner's write bit alone, not at whether this process may write.
  info->writable = (st.st_mode & S_IWUSR) != 0;
  info->name.clear();
  return Lookup::kFound;
}

std::unique_ptr<InputFile> HostFileSystem::open_for_reading(
    const std::string& path, Lookup* found, std::string* name,
    std::string* err) {
  name->clear();
  *found = Lookup::kFailed;
  struct stat st;
  int error = 0;
  const int fd = open_regular_file(path, O_RDONLY | O_NOCTTY, &st, &error);
  if (fd < 0) {
    // An error of 0 means that no system call gave a reason; the message is then chosen by the
    // file type in st.
    if (error == ENOENT || error == ENOTDIR) *found = Lookup::kMissing;
    *err = error != 0            ? host_error("open", path, error)
           : S_ISDIR(st.st_mode) ? host_error("open", path, EISDIR)
                                 : not_a_regular_file(path);
    return nullptr;
  }
  *found = Lookup::kFound;
  return std::make_unique<HostInputFile>(fd, path);
}

bool HostFileSystem::list_directory(const std::string& path,
                                    DirectoryNames* names, std::string* err) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    *err = host_error("list", path, errno);
    return false;
  }
  names->clear();
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 ||
        std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    names->add(entry->d_name);
  }
  // Saved before closedir can change errno; an error from reading takes precedence over one from
  // closing. After a failure names may hold part of the list.
  int read_error = errno;
  if (::closedir(dir) != 0 && read_error == 0) read_error = errno;
  if (read_error != 0) {
    *err = host_error("list", path, read_error);
    return false;
  }
  return true;
}

// Opens and closes the directory without reading an entry; closedir runs only if opendir
// succeeded.
bool HostFileSystem::can_list(const std::string& path, std::string* err) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr || ::closedir(dir) != 0) {
    *err = host_error("list", path, errno);
    return false;
  }
  return true;
}

// Follows links at the end of the path one at a time, which, unlike realpath, also works when the
// last target does not exist yet. Links among the leading directories stay in the path as written.
bool HostFileSystem::resolve_links(const std::string& path, std::string* target,
                                   std::string* err) {
  // As many links as the kernel itself follows before it gives up.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  // The extra round lets the path reached through the 40th link be examined; if that is a link
  // too, the result is ELOOP.
  for (int i = 0; i <= kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      // A missing file ends the search without an error: current is then the name the file would
      // have.
      if (errno == ENOENT) break;
      *err = host_error("look for", current, errno);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (i == kMaxLinks) {
      *err = host_error("follow the links of", path, ELOOP);
      return false;
    }
    // Some file systems give a link no size, or one too small: a target
    // that fills the buffer may have been cut, so it is read again larger.
    std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    // With a reported size of 0 the buffer grows from 1 to 66 to 196 bytes until a read leaves
    // room to spare.
    while ((n = ::readlink(current.c_str(), &link[0], link.size())) >= 0 &&
           static_cast<std::size_t>(n) == link.size()) {
      link.resize(link.size() * 2 + 64);
    }
    if (n < 0) {
      *err = host_error("read the link", current, errno);
      return false;
    }
    link.resize(static_cast<std::size_t>(n));
    // A relative target counts from the directory that holds the link, not from the current
    // directory.
    current =
        link[0] == '/' ? link : join_host_path(directory_of(current), link);
  }
  *target = current;
  return true;
}

// Makes one attempt with one name. kClaimed hands over an open, locked file, kNameTaken asks for
// another name with *err unset, and kFailed comes with *err set.
TemporaryTry try_temporary_name(const std::string& dir,
                                const std::string& candidate,
                                std::unique_ptr<OutputFile>* file,
                                std::string* err) {
  // O_EXCL refuses a name that exists, even as a dangling link, so no other file is opened or cut
  // short here.
  int fd = ::open(candidate.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return TemporaryTry::kNameTaken;
    const int error = errno;
    *err = host_error("create a temporary file in", dir, error);
    if (error == EACCES || error == EPERM) *err = no_leave_to_create(*err, dir);
    return TemporaryTry::kFailed;
  }
  // Another run may take the file for abandoned before it is claimed; it
  // is then gone, or about to go, and a new name is tried. Any other
  // failure to claim it fails the replace, leaving no file behind.
  int claim = ::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Names the step under way, for the message at the end. From here on, taken means that the name
  // was lost to another run, and error holds any other failure.
  const char* action = "open";
  bool taken = claim < 0 && errno == ENOENT;
  int error = claim < 0 && !taken ? errno : 0;
  // LOCK_NB returns at once; EWOULDBLOCK shows that another run holds the lock.
  if (claim >= 0 && ::flock(claim, LOCK_EX | LOCK_NB) != 0) {
    action = "lock";
    taken = errno == EWOULDBLOCK;
    error = taken ? 0 : errno;
  }
  struct stat written, claimed, named;
  // The lock alone proves little: between the calls another run may have removed the file, and a
  // third may have created a new one under its name. The claim stands only if the written file,
  // the locked file and the one now bearing the name are the same.
  if (claim >= 0 && !taken && error == 0) {
    action = "look for";
    if (::fstat(fd, &written) != 0 || ::fstat(claim, &claimed) != 0) {
      error = errno;
    } else if (::stat(candidate.c_str(), &named) != 0) {
      taken = errno == ENOENT;
      error = taken ? 0 : errno;
    } else {
      taken = !same_file(written, named) || !same_file(claimed, named);
    }
  }
  if (!taken && error == 0) {
    *file = std::make_unique<HostOutputFile>(fd, claim, candidate);
    return TemporaryTry::kClaimed;
  }
  if (claim >= 0) ::close(claim);
  ::close(fd);
  // Returns before the unlink, since the name may by now belong to another run's file.
  if (taken) return TemporaryTry::kNameTaken;
  ::unlink(candidate.c_str());
  *err = host_error(action, candidate, error);
  return TemporaryTry::kFailed;
}

// The lock is the test: a HostOutputFile holds it while it lives, and the system drops it when its
// process ends. A file that is locked, already gone or not a regular one gives true with *removed
// false.
bool HostFileSystem::remove_if_abandoned(const std::string& path, bool* removed,
                                         std::string* err) {
  *removed = false;
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO.
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    *err = host_error("open", path, errno);
    return false;
  }
  bool ok = true;
  struct stat held, named;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      *err = host_error("lock", path, errno);
      ok = false;
    }
  } else if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
             ::stat(path.c_str(), &named) == 0 && same_file(held, named)) {
    // Removed while the lock is held, so a run that is just claiming this file either fails to
    // lock it or finds the name gone.
    if (::unlink(path.c_str()) == 0) {
      *removed = true;
    } else {
      *err = host_error("remove", path, errno);
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

bool HostFileSystem::rename(const std::string& from, const std::string& to,
                            std::string* err) {
  // Replaces an existing file in one step, so other programs see the old file or the new one. Both
  // paths must be on one file system.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    *err = host_error("rename " + from + " to", to, errno);
    return false;
  }
  return true;
}

bool HostFileSystem::remove(const std::string& path, std::string* err) {
  if (::unlink(path.c_str()) != 0) {
    *err = host_error("remove", path, errno);
    return false;
  }
  return true;
}

// A rename is recorded in the directory, so syncing the file alone does not make its new name last
// through a crash.
bool HostFileSystem::sync_directory(const std::string& dir, std::string* err) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = host_error("open", dir, errno);
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  // The message is made before close, which could change errno.
  if (!ok) *err = host_error("flush to disk", dir, errno);
  ::close(fd);
  return ok;
}

bool HostFileCreator::create_file(const std::string& path,
                                  const std::string& contents,
                                  std::string* err) {
  // O_EXCL makes an existing file an error, which also means that the unlink below removes a file
  // created by this call.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = host_error("create", path, errno);
    return false;
  }
  std::string failure;
  if (int error = 0; !write_all(fd, contents, &error)) {
    failure = host_error("write", path, error);
  }
  // close comes first in the condition so that it runs even after a failed write, whose message is
  // then kept as the earlier cause.
  if (::close(fd) != 0 && failure.empty()) {
    failure = host_error("close", path, errno);
  }
  if (!failure.empty()) {
    ::unlink(path.c_str());
    *err = failure;
    return false;
  }
  return true;
}

bool HostFileCreator::create_directory(const std::string& path,
                                       std::string* err) {
  // The umask narrows the mode. The parent must exist, and a path that already exists is an error,
  // even if it is a directory.
  if (::mkdir(path.c_str(), 0777) != 0) {
    *err = host_error("create directory", path, errno);
    return false;
  }
  return true;
}

}  // namespace kva2zeb
