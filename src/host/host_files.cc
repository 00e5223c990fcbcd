/*
 * Looks for a free temporary name in a directory and leaves the claiming itself to the try_name
 * callback, so the loop needs no host calls of its own.
 */
#include "host/host_files.h"

#include "host/temporary_name.h"

namespace kva2zeb {

std::unique_ptr<OutputFile> create_temporary_file(
    const std::string& dir, const std::string& base, char separator,
    const std::function<TemporaryTry(const std::string& candidate,
                                     std::unique_ptr<OutputFile>* file,
                                     std::string* err)>& try_name,
    std::string* path, std::string* err) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string candidate = join_host_path(
        dir, temporary_name(base, temporary_suffix()), separator);
    std::unique_ptr<OutputFile> file;
    // A taken name costs one of the 100 attempts and the next round asks for another suffix;
    // kFailed ends the search at once, with try_name's own text left in *err.
    switch (try_name(candidate, &file, err)) {
      case TemporaryTry::kClaimed:
        *path = candidate;
        return file;
      case TemporaryTry::kNameTaken:
        continue;
      case TemporaryTry::kFailed:
        return nullptr;
    }
  }
  *err = "cannot create a temporary file in " + dir + ": no free name";
  return nullptr;
}

}  // namespace kva2zeb
