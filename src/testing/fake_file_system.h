// An in-memory host that counts what is asked of it and fails where a test
// says: a fake of every host seam but the environment, in one object that
// a Host takes.
#ifndef KVA2ZEB_TESTING_FAKE_FILE_SYSTEM_H_
#define KVA2ZEB_TESTING_FAKE_FILE_SYSTEM_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace kva2zeb {

class FakeFileSystem : public FileSystem,
                       public DiskImages,
                       public Interrupts,
                       public FileCreator {
 public:
  // Adds a file, and every directory above it.
  void add_file(const std::string& path, const std::string& contents);
  void add_directory(const std::string& path);
  bool exists(const std::string& path) const;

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
  // Holds nothing back.
  std::unique_ptr<InterruptGuard> defer() override;
  bool create_file(const std::string& path, const std::string& contents,
                   std::string* err) override;
  bool create_directory(const std::string& path, std::string* err) override;
  std::unique_ptr<ImageFile> open_image(const std::string& path,
                                        bool for_writing,
                                        std::string* err) override;
  // A fixed time, the same in every run.
  Clock clock() const override;

  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  // Reading these files fails once this many bytes have been read.
  std::map<std::string, std::size_t> read_error_after;
  // Looking at or listing these paths fails, as on a failing disk.
  std::set<std::string> unprobeable;
  std::set<std::string> unlistable;
  bool fail_replace = false;  // creating a temporary file fails
  // Names are UTF-8 and a probe or an open finds a name in any ASCII case,
  // telling how it is spelled, as on Windows. Of names that differ only in
  // case, a probe finds the last in byte order, as Wine may, and an open the
  // exact spelling where there is one.
  bool windows_names = false;
  std::map<std::string, int> listings;  // directory listed -> how often
  // The calls that change files, in order: each call's name and its paths.
  std::vector<std::string> calls;
  int opens = 0;  // files opened for reading

 private:
  std::string any_case(const std::string& path) const;
};

// A host whose every seam is fs, with env's variables and directories.
inline Host fake_host(FakeFileSystem* fs, const Environment* env) {
  Host host(fs);
  host.environment = env;
  return host;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FAKE_FILE_SYSTEM_H_
