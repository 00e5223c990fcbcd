// What the POSIX and Windows image files share: the texts of their
// messages, and the parts of the file that do not touch the host.
#ifndef KVA2ZEB_HOST_HOST_IMAGE_FILE_H_
#define KVA2ZEB_HOST_HOST_IMAGE_FILE_H_

#include <cstdint>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

class HostImageFileBase : public ImageFile {
 public:
  HostImageFileBase(std::string path, std::uint64_t size, bool writable);

  std::uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }

 protected:
  const std::string& path() const { return path_; }
  // "cannot <action> <path> at <offset>: <reason>".
  std::string error_at(const std::string& action, std::uint64_t offset,
                       const std::string& reason) const;
  // A read that finds no more bytes at offset.
  std::string ends_at(std::uint64_t offset) const;

 private:
  std::string path_;
  std::uint64_t size_;
  bool writable_;
};

// Why an image cannot be opened or written.
std::string open_failure(const std::string& path, const std::string& reason);
std::string not_a_regular_file(const std::string& path);
std::string held_by_another_program(const std::string& path);
std::string read_only_for_this_user(const std::string& path);
std::string on_read_only_file_system(const std::string& path);

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_HOST_IMAGE_FILE_H_
