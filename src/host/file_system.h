// The converter's narrow view of the host's files: what a drive needs to
// find, read and replace them, so that tests can put a fake in its place or
// fail any one of its calls. Every step of replacing a file is a call of its
// own here; the replace itself is built over them. Names belong to the file
// system, one open file to InputFile or OutputFile.
#ifndef KVA2ZEB_HOST_FILE_SYSTEM_H_
#define KVA2ZEB_HOST_FILE_SYSTEM_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kva2zeb {

// The answer to looking for a name: "not there" and "could not look" are
// different answers.
enum class Lookup { kFound, kMissing, kFailed };

struct FileInfo {
  enum class Kind { kFile, kDirectory, kOther };
  Kind kind = Kind::kOther;
  // False when the owner marked the file as not to be changed (no owner
  // write bit, or the read-only attribute), whoever runs the program.
  bool writable = true;
  // How the host spells the last name of the path, where the host finds a
  // name in any case; empty where it finds only the exact spelling.
  std::string name;
};

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer and sets *got to their number, which
  // is 0 only at the end of the file. False with *err on a read error.
  virtual bool read(char* buffer, std::size_t size, std::size_t* got,
                    std::string* err) = 0;
};

// A new file open for writing. Destroying it closes it if close was not
// called, without a word: only a failed run does that.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of data, or fails with *err.
  virtual bool write(const std::string& data, std::string* err) = 0;
  // Makes what was written survive a power loss.
  virtual bool sync(std::string* err) = 0;
  // Gives the file the owner, group and mode of the file at path, as far as
  // this process may set them.
  virtual bool copy_attributes_from(const std::string& path,
                                    std::string* err) = 0;
  virtual bool close(std::string* err) = 0;
};

// Reads from file into buffer until it holds size bytes or the file ends;
// *have counts the bytes read. False, with *err, on a read error; *have then
// counts those read before it.
bool read_into(InputFile* file, char* buffer, std::size_t size,
               std::size_t* have, std::string* err);

// Reads from file until *data holds limit bytes or the file ends. False,
// with *err, on a read error; *data then holds what was read before it.
bool read_up_to(InputFile* file, std::size_t limit, std::string* data,
                std::string* err);

// The names in one directory, kept in one block, each followed by a NUL
// byte (which no host name holds), so that a directory of many files costs
// about the bytes of its names.
class DirectoryNames {
 public:
  void add(std::string_view name) {
    block_.append(name.data(), name.size());
    block_ += '\0';
  }
  void clear() { block_.clear(); }
  // Calls take(std::string_view name) for each name, in the order added.
  template <typename Take>
  void for_each(Take take) const {
    for (std::size_t at = 0; at < block_.size();) {
      const std::string_view name(block_.data() + at);
      take(name);
      at += name.size() + 1;
    }
  }
  // The names as they are kept, for an index into them.
  const std::string& block() const { return block_; }

 private:
  std::string block_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Whether the host names files in Unicode, seen here as UTF-8, rather than
  // in bytes that it passes through unchanged. A fact of the host, not a
  // call that can fail.
  virtual bool unicode_names() const = 0;

  // What separates the names of a host path: a slash, or on Windows the
  // backslash that its users read in every message.
  virtual char path_separator() const = 0;

  // Whether anything is at the path, following symbolic links, and what.
  // kMissing when nothing is there or a directory on the way is a file.
  virtual Lookup probe(const std::string& path, FileInfo* info,
                       std::string* err) = 0;

  // Opens a regular file for reading, following symbolic links. Anything
  // else at the path fails with *err: *found is kMissing when nothing is
  // there or a directory on the way is a file, and kFailed otherwise (a
  // directory, a device, a failed call). *name is as FileInfo::name.
  virtual std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                                      Lookup* found,
                                                      std::string* name,
                                                      std::string* err) = 0;

  // As above, for a caller that needs only the file or *err.
  std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                              std::string* err);

  // The names in a directory, "." and ".." left out, in no particular order.
  virtual bool list_directory(const std::string& path, DirectoryNames* names,
                              std::string* err) = 0;

  // As above, each name a string of its own, for a few names.
  bool list_directory(const std::string& path, std::vector<std::string>* names,
                      std::string* err);

  // Whether the directory can be listed, learnt without reading its names:
  // false, with *err as list_directory would say it, when it cannot.
  virtual bool can_list(const std::string& path, std::string* err) = 0;

  // The path that symbolic links at path lead to, followed to their end;
  // path itself when it is no link or nothing is there.
  virtual bool resolve_links(const std::string& path, std::string* target,
                             std::string* err) = 0;

  // Creates a new file in dir with a temporary name for the file named base
  // (temporary_name.h), with the mode a new file gets, and claims it: while
  // it is open, remove_if_abandoned leaves it alone.
  virtual std::unique_ptr<OutputFile> create_temporary(const std::string& dir,
                                                       const std::string& base,
                                                       std::string* path,
                                                       std::string* err) = 0;

  // Removes a temporary file that no running program claims. *removed says
  // whether it did; a claimed file is no failure.
  virtual bool remove_if_abandoned(const std::string& path, bool* removed,
                                   std::string* err) = 0;

  // Puts the file at from in place of the file at to in one step.
  virtual bool rename(const std::string& from, const std::string& to,
                      std::string* err) = 0;

  virtual bool remove(const std::string& path, std::string* err) = 0;

  // Makes a rename in dir survive a power loss.
  virtual bool sync_directory(const std::string& dir, std::string* err) = 0;
};

// A file system that passes every call on to another one, so that a test
// double overrides only what it changes: a call of its own, or with
// pass_on, which calls reach the other one at all.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}

  using FileSystem::list_directory;
  using FileSystem::open_for_reading;

  bool unicode_names() const override { return target_->unicode_names(); }
  char path_separator() const override { return target_->path_separator(); }
  Lookup probe(const std::string& path, FileInfo* info,
               std::string* err) override {
    if (!pass_on("probe", err)) return Lookup::kFailed;
    return target_->probe(path, info, err);
  }
  std::unique_ptr<InputFile> open_for_reading(const std::string& path,
                                              Lookup* found, std::string* name,
                                              std::string* err) override {
    *found = Lookup::kFailed;
    if (!pass_on("open_for_reading", err)) return nullptr;
    return target_->open_for_reading(path, found, name, err);
  }
  bool list_directory(const std::string& path, DirectoryNames* names,
                      std::string* err) override {
    return pass_on("list_directory", err) &&
           target_->list_directory(path, names, err);
  }
  bool can_list(const std::string& path, std::string* err) override {
    return pass_on("can_list", err) && target_->can_list(path, err);
  }
  bool resolve_links(const std::string& path, std::string* target,
                     std::string* err) override {
    return pass_on("resolve_links", err) &&
           target_->resolve_links(path, target, err);
  }
  std::unique_ptr<OutputFile> create_temporary(const std::string& dir,
                                               const std::string& base,
                                               std::string* path,
                                               std::string* err) override {
    if (!pass_on("create_temporary", err)) return nullptr;
    return target_->create_temporary(dir, base, path, err);
  }
  bool remove_if_abandoned(const std::string& path, bool* removed,
                           std::string* err) override {
    *removed = false;
    return pass_on("remove_if_abandoned", err) &&
           target_->remove_if_abandoned(path, removed, err);
  }
  bool rename(const std::string& from, const std::string& to,
              std::string* err) override {
    return pass_on("rename", err) && target_->rename(from, to, err);
  }
  bool remove(const std::string& path, std::string* err) override {
    return pass_on("remove", err) && target_->remove(path, err);
  }
  bool sync_directory(const std::string& dir, std::string* err) override {
    return pass_on("sync_directory", err) && target_->sync_directory(dir, err);
  }

 protected:
  // Whether the call named call goes on to the other file system. One that
  // does not fails, with *err, as a failed call of the host would. The
  // host's facts are no calls and always go on.
  virtual bool pass_on(const char* /*call*/, std::string* /*err*/) {
    return true;
  }

 private:
  FileSystem* target_;
};

// Appends name to the host directory *path, after separator unless *path
// already ends in one; a slash counts as one on every host.
void append_host_name(std::string* path, std::string_view name, char separator);

// A name in a host directory, joined as append_host_name joins it.
std::string join_host_path(const std::string& dir, const std::string& name,
                           char separator = '/');

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_FILE_SYSTEM_H_
