// The converter's narrow view of the host's files, so that tests can put a
// fake in its place.
#ifndef KVA2ZEB_FILE_SYSTEM_H_
#define KVA2ZEB_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kva2zeb {

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer and sets *got to their number, which
  // is 0 only at the end of the file. False with *err on a read error.
  virtual bool read(char* buffer, std::size_t size, std::size_t* got,
                    std::string* err) = 0;
};

// Reads from file until *data holds limit bytes or the file ends. False,
// with *err, on a read error; *data then holds what was read before it.
bool read_up_to(InputFile* file, std::size_t limit, std::string* data,
                std::string* err);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a regular file for reading. Anything else at the path (nothing, a
  // directory, a device) fails with *err.
  virtual std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                                      std::string* err) = 0;

  // Whether anything at all is at the path.
  virtual bool exists(const std::string& path) = 0;

  // The names in a directory, "." and ".." left out, in no particular order.
  virtual bool list_directory(const std::string& path,
                              std::vector<std::string>* names,
                              std::string* err) = 0;

  // Puts contents at the path in one step: either the whole new file is
  // there, or whatever was there before is left untouched.
  virtual bool replace_file(const std::string& path,
                            const std::string& contents, std::string* err) = 0;

  // Creates a new file with contents; fails, leaving nothing behind, when
  // anything is at the path already or the file cannot be written whole.
  virtual bool create_file(const std::string& path,
                           const std::string& contents, std::string* err) = 0;

  virtual bool create_directory(const std::string& path, std::string* err) = 0;
};

// The host's own files, through POSIX calls.
class HostFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                              std::string* err) override;
  bool exists(const std::string& path) override;
  bool list_directory(const std::string& path, std::vector<std::string>* names,
                      std::string* err) override;
  bool replace_file(const std::string& path, const std::string& contents,
                    std::string* err) override;
  bool create_file(const std::string& path, const std::string& contents,
                   std::string* err) override;
  bool create_directory(const std::string& path, std::string* err) override;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FILE_SYSTEM_H_
