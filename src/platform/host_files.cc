/*
 * Words the messages for failed file calls and creates temporary files, leaving the system calls
 * to code for each host. The open failures are built on cannot, while create_temporary picks
 * candidate names and has try_temporary_name open them.
 */
#include "platform/host_files.h"

#include "host/hint.h"
#include "host/host.h"
#include "host/replace_refusal.h"
#include "host/temporary_name.h"
#include "platform/host_file_system.h"

namespace kva2zeb {

std::string cannot(const std::string& action, const std::string& path,
                   const std::string& reason) {
  return "cannot " + action + " " + path + ": " + reason;
}

std::string open_failure(const std::string& path, const std::string& reason) {
  return cannot("open", path, reason);
}

std::string not_a_regular_file(const std::string& path) {
  return open_failure(path, "not a regular file");
}

// Takes a finished message as err and appends the hint to it, so the system's reason still comes
// first.
std::string no_leave_to_create(const std::string& err, const std::string& dir) {
  return with_hint(err,
                   "the new file is written beside the old one first: let "
                   "this user create files in " +
                       dir +
                       (kWindowsHost ? " (its Properties, Security)"
                                     : " (" + make_writable_command(dir, '/') +
                                           " as its owner)"));
}

std::unique_ptr<OutputFile> HostFileSystem::create_temporary(
    const std::string& dir, const std::string& base, std::string* path,
    std::string* err) {
  constexpr int kAttempts = 100;
  // Only a taken name leads to another try, with a newly made suffix; after 100 taken names the
  // caller gets null and "no free name".
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string candidate = join_host_path(
        dir, temporary_name(base, temporary_suffix()), path_separator());
    std::unique_ptr<OutputFile> file;
    switch (try_temporary_name(dir, candidate, &file, err)) {
      case TemporaryTry::kClaimed:
        *path = candidate;
        return file;
      case TemporaryTry::kNameTaken:
        continue;
      // Another name would not help here, so the message that the try left in *err goes to the
      // caller and *path stays unset.
      case TemporaryTry::kFailed:
        return nullptr;
    }
  }
  *err = cannot("create a temporary file in", dir, "no free name");
  return nullptr;
}

}  // namespace kva2zeb
