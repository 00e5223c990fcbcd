// An in-memory file system that counts what is asked of it and fails where
// a test says.
#ifndef KVA2ZEB_TESTS_FAKE_FILE_SYSTEM_H_
#define KVA2ZEB_TESTS_FAKE_FILE_SYSTEM_H_

#include <map>
#include <set>
#include <string>

#include "dos_drive.h"
#include "file_system.h"

namespace kva2zeb {

class FakeFileSystem : public FileSystem {
 public:
  // Adds a file, and every directory above it.
  void add_file(const std::string& path, const std::string& contents);
  void add_directory(const std::string& path);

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

  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  // Reading these files fails once this many bytes have been read.
  std::map<std::string, std::size_t> read_error_after;
  bool fail_replace = false;
  std::map<std::string, int> listings;  // directory listed -> how often
  int opens = 0;
};

// The drives of a fake tree: C: at /c, and no other.
inline DriveRoots fake_drive_c() {
  DriveRoots roots;
  roots['C' - 'A'] = "/c";
  return roots;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTS_FAKE_FILE_SYSTEM_H_
