// Writers of an image as a Linux host's /proc shows them: each process's
// open descriptors (fd/), and the flags they were opened with (fdinfo/);
// and whether there are any at all, as a lease on the image tells.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/image_holders.h"
#include "platform/posix_calls.h"

namespace kva2zeb {

namespace {

// The first bytes of a small file of /proc; empty if it cannot be read.
std::string read_small(const std::string& path) {
  const int fd = retry_interrupted(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return "";
  char buffer[4096];
  std::string text;
  for (;;) {
    const ssize_t n =
        retry_interrupted([&] { return ::read(fd, buffer, sizeof buffer); });
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() >= sizeof buffer) break;
  }
  ::close(fd);
  return text;
}

std::string link_target(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the descriptor that fdinfo describes was opened for writing; its
// "flags:" line holds the open flags in octal.
bool opened_for_writing(const std::string& fdinfo) {
  const std::string text = read_small(fdinfo);
  const std::size_t at = text.find("flags:");
  if (at == std::string::npos) return false;
  const long flags = std::strtol(text.c_str() + at + 6, nullptr, 8);
  return (flags & O_ACCMODE) != O_RDONLY;
}

// Whether the process at dir holds the file open, for writing where
// writing_only. Each descriptor is looked at relative to the open fd/, so
// that the kernel does not find the process again for each one.
bool holds_file(const std::string& dir, const struct stat& file,
                bool writing_only) {
  DIR* fds = ::opendir((dir + "/fd").c_str());
  if (fds == nullptr) return false;  // another user's, or gone
  bool writes = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(::dirfd(fds), entry->d_name, &st, 0) != 0 ||
        !same_file(st, file)) {
      continue;
    }
    if (!writing_only || opened_for_writing(dir + "/fdinfo/" + entry->d_name)) {
      writes = true;
      break;
    }
  }
  ::closedir(fds);
  return writes;
}

// The kernel keeps this many characters of a process's name.
constexpr std::size_t kKeptNameLength = 15;

// The name of a process as comm has it; where the kernel cut the name, the
// name of the program file it runs, if that is how the name began.
std::string process_name(const std::string& dir, std::string comm) {
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (comm.size() == kKeptNameLength) {
    const std::string exe = link_target(dir + "/exe");
    const std::string base = exe.substr(exe.rfind('/') + 1);
    if (base.compare(0, comm.size(), comm) == 0) return base;
  }
  return comm;
}

bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The processes of proc other than this one that hold the file open, for
// writing where writing_only; then not other runs of this program either.
std::vector<ImageHolder> programs_in_proc(const std::string& proc,
                                          std::uint64_t device,
                                          std::uint64_t inode,
                                          bool writing_only) {
  std::vector<ImageHolder> holders;
  DIR* processes = ::opendir(proc.c_str());
  if (processes == nullptr) return holders;
  struct stat file = {};
  file.st_dev = static_cast<dev_t>(device);
  file.st_ino = static_cast<ino_t>(inode);
  const std::string self = link_target(proc + "/self");
  const std::string self_name = read_small(proc + "/self/comm");
  struct stat self_program;
  const bool self_program_known =
      ::stat((proc + "/self/exe").c_str(), &self_program) == 0;
  while (const dirent* entry = ::readdir(processes)) {
    if (!all_digits(entry->d_name) || entry->d_name == self) continue;
    const std::string dir = proc + "/" + entry->d_name;
    if (!holds_file(dir, file, writing_only)) continue;
    // Another run of this program, waiting for the lock that this one
    // holds; it writes only once it has it.
    struct stat program;
    if (writing_only && self_program_known &&
        ::stat((dir + "/exe").c_str(), &program) == 0 &&
        same_file(program, self_program)) {
      continue;
    }
    const std::string comm = read_small(dir + "/comm");
    if (comm.empty()) continue;                       // gone
    if (writing_only && comm == self_name) continue;  // this program
    holders.push_back(
        {std::strtoull(entry->d_name, nullptr, 10), process_name(dir, comm)});
  }
  ::closedir(processes);
  std::sort(
      holders.begin(), holders.end(),
      [](const ImageHolder& a, const ImageHolder& b) { return a.pid < b.pid; });
  return holders;
}

}  // namespace

std::vector<ImageHolder> writers_in_proc(const std::string& proc,
                                         std::uint64_t device,
                                         std::uint64_t inode) {
  return programs_in_proc(proc, device, inode, true);
}

std::vector<ImageHolder> holders_in_proc(const std::string& proc,
                                         std::uint64_t device,
                                         std::uint64_t inode) {
  return programs_in_proc(proc, device, inode, false);
}

bool open_for_writing_nowhere(int fd,
                              const std::function<void()>& while_leased) {
#if defined(F_SETLEASE) && defined(F_SETSIG)
  // A program that opens the file for writing meanwhile breaks the lease,
  // and its open waits until the lease is let go (or, if it may not wait,
  // fails with EWOULDBLOCK). The kernel tells the break to the whole
  // process with SIGIO, which would end it; SIGURG is ignored unless a
  // handler is set, and this program sets none. No mask of one thread
  // could hold the signal off every thread.
  if (::fcntl(fd, F_SETSIG, SIGURG) != 0 ||
      ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    return false;
  }
  if (while_leased) while_leased();
  // A broken lease reads as none while it waits to be let go.
  const bool unbroken = ::fcntl(fd, F_GETLEASE) == F_RDLCK;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return unbroken;
#else
  (void)fd;
  (void)while_leased;
  return false;
#endif
}

}  // namespace kva2zeb
