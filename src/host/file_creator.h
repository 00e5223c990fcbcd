// Making new files and directories that were not there, as taking a data
// file apart does; a replace goes through the file system instead.
#ifndef KVA2ZEB_HOST_FILE_CREATOR_H_
#define KVA2ZEB_HOST_FILE_CREATOR_H_

#include <string>

namespace kva2zeb {

class FileCreator {
 public:
  virtual ~FileCreator() = default;

  // Creates a new file with contents; fails, leaving nothing behind, when
  // anything is at the path already or the file cannot be written whole.
  virtual bool create_file(const std::string& path, const std::string& contents,
                           std::string* err) = 0;

  virtual bool create_directory(const std::string& path, std::string* err) = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_FILE_CREATOR_H_
