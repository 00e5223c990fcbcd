// The host's own files, new files and variables: POSIX calls on POSIX
// hosts, wide-character Win32 calls on Windows.
#ifndef KVA2ZEB_PLATFORM_HOST_FILE_SYSTEM_H_
#define KVA2ZEB_PLATFORM_HOST_FILE_SYSTEM_H_

#include <memory>
#include <string>

#include "host/environment.h"
#include "host/file_creator.h"
#include "host/file_system.h"

namespace kva2zeb {

// The host's own files: POSIX calls on POSIX hosts, wide-character Win32
// calls on Windows.
class HostFileSystem : public FileSystem {
 public:
  using FileSystem::list_directory;
  using FileSystem::open_for_reading;
  bool unicode_names() const override;
  char path_separator() const override;
  Lookup probe(const std::string& path, FileInfo* info,
               std::string* err) override;
  std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                              Lookup* found, std::string* name,
                                              std::string* err) override;
  bool list_directory(const std::string& path, DirectoryNames* names,
                      std::string* err) override;
  bool can_list(const std::string& path, std::string* err) override;
  bool resolve_links(const std::string& path, std::string* target,
                     std::string* err) override;
  std::unique_ptr<OutputFile> create_temporary(const std::string& dir,
                                               const std::string& base,
                                               std::string* path,
                                               std::string* err) override;
  bool remove_if_abandoned(const std::string& path, bool* removed,
                           std::string* err) override;
  bool rename(const std::string& from, const std::string& to,
              std::string* err) override;
  bool remove(const std::string& path, std::string* err) override;
  bool sync_directory(const std::string& dir, std::string* err) override;
};

// New files and directories on the host.
class HostFileCreator : public FileCreator {
 public:
  bool create_file(const std::string& path, const std::string& contents,
                   std::string* err) override;
  bool create_directory(const std::string& path, std::string* err) override;
};

// The environment of this process.
class HostEnvironment : public Environment {
 public:
  bool host_path(const std::string& name, std::string* path) const override;
  bool current_directory(std::string* path) const override;
  bool home_directory(std::string* path) const override;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_HOST_FILE_SYSTEM_H_
