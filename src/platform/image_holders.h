// Other programs that hold an image open. An emulator that does not lock
// its image still writes into it while it runs, from the buffers of the
// DOS inside, over whatever was written meanwhile.
#ifndef KVA2ZEB_PLATFORM_IMAGE_HOLDERS_H_
#define KVA2ZEB_PLATFORM_IMAGE_HOLDERS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kva2zeb {

struct ImageHolder {
  std::uint64_t pid;
  std::string program;  // as the host names the process
};

#ifdef _WIN32
// The programs other than this one that the Restart Manager says have the
// file at path open; none where it cannot tell.
std::vector<ImageHolder> programs_using(const std::wstring& path);
#else
// The processes that the /proc of a Linux host, at proc, shows holding the
// file (device, inode) open for writing, as far as this user may read
// them: not this process, nor other runs of this program, which take turns
// by the image's lock. None where there is no such /proc.
std::vector<ImageHolder> writers_in_proc(const std::string& proc,
                                         std::uint64_t device,
                                         std::uint64_t inode);

// The processes other than this one that hold the file open in any way,
// other runs of this program too: those that may hold its lock.
std::vector<ImageHolder> holders_in_proc(const std::string& proc,
                                         std::uint64_t device,
                                         std::uint64_t inode);

// Whether the kernel says that no one, this process included, has the file
// open for writing; fd is open on it for reading only. A Linux kernel
// grants a read lease only then. False where it cannot tell (no leases
// on the file system, or another user's file), and where a program opened
// the file for writing while the lease was held. while_leased, for tests,
// runs while it is held.
bool open_for_writing_nowhere(
    int fd, const std::function<void()>& while_leased = nullptr);
#endif

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_IMAGE_HOLDERS_H_
