// The steps that the POSIX and Windows file systems take alike, written
// once; each platform gives them its own calls.
#ifndef KVA2ZEB_PLATFORM_HOST_FILES_H_
#define KVA2ZEB_PLATFORM_HOST_FILES_H_

#include <cstddef>
#include <memory>
#include <string>

#include "host/file_system.h"

namespace kva2zeb {

// Writes all of data through write_some(bytes, size, &written), which
// writes at least one byte or fails.
template <typename WriteSome>
bool write_in_pieces(const std::string& data, WriteSome write_some) {
  const char* next = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    std::size_t written = 0;
    if (!write_some(next, left, &written)) return false;
    next += written;
    left -= written;
  }
  return true;
}

// "cannot <action> <path>: <reason>": every message of a failed call names
// what was tried, on which path, and the system's reason.
std::string cannot(const std::string& action, const std::string& path,
                   const std::string& reason);
std::string open_failure(const std::string& path, const std::string& reason);
std::string not_a_regular_file(const std::string& path);
// err, that no temporary file could be made in dir, with how to let this
// user make one.
std::string no_leave_to_create(const std::string& err, const std::string& dir);

// What one try at creating and claiming a temporary file came to.
enum class TemporaryTry {
  kClaimed,
  kNameTaken,  // the name is another's: the next is tried
  kFailed,     // *err says why; nothing is left behind
};

// One try, with the host's own calls, at creating the temporary file
// candidate in dir and claiming it; HostFileSystem::create_temporary tries
// new names until one is claimed.
TemporaryTry try_temporary_name(const std::string& dir,
                                const std::string& candidate,
                                std::unique_ptr<OutputFile>* file,
                                std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_HOST_FILES_H_
