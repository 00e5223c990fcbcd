/*
 * Answers FileSystem calls out of the public maps and sets that a test fills and looks into
 * directly. Paths are plain strings with slashes; a path's parent is what stands before its last
 * slash, and replacing or creating succeeds only when that parent is in directories. add_file and
 * add_directory fill the tree without such a check. An opened file reads from its own copy of the
 * contents, so a later replace does not change it.
 */
#include "fake_file_system.h"

#include <algorithm>

namespace kva2zeb {

namespace {

class FakeInputFile : public InputFile {
 public:
  FakeInputFile(std::string contents, std::size_t error_after)
      : contents_(std::move(contents)), error_after_(error_after) {}

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    // With no error set the limit is npos and this does not fire; a limit of 0 fails the first
    // read.
    if (pos_ >= error_after_) {
      *err = "fake read error";
      return false;
    }
    // Stops short at the error point: of 10 bytes with a limit of 4, a read of 8 gets 4 and the
    // next one fails. Without a limit, the end of the contents gives 0 bytes and success.
    std::size_t n = std::min({size, contents_.size() - pos_, error_after_ - pos_});
    std::copy_n(contents_.data() + pos_, n, buffer);
    pos_ += n;
    *got = n;
    return true;
  }

 private:
  std::string contents_;
  std::size_t error_after_;
  std::size_t pos_ = 0;
};

}  // namespace

void FakeFileSystem::add_file(const std::string& path,
                              const std::string& contents) {
  files[path] = contents;
  add_directory(path.substr(0, path.rfind('/')));
}

void FakeFileSystem::add_directory(const std::string& path) {
  // Starts after the leading slash: "/c/a/b" adds "/c" and "/c/a" here and itself below.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    directories.insert(path.substr(0, slash));
  }
  directories.insert(path);
}

std::unique_ptr<InputFile> FakeFileSystem::open_for_reading(
    const std::string& path, std::string* err) {
  ++opens;
  auto file = files.find(path);
  if (file == files.end()) {
    *err = "cannot open " + path;
    return nullptr;
  }
  auto error = read_error_after.find(path);
  return std::make_unique<FakeInputFile>(
      file->second,
      error == read_error_after.end() ? std::string::npos : error->second);
}

bool FakeFileSystem::exists(const std::string& path) {
  return files.count(path) != 0 || directories.count(path) != 0;
}

bool FakeFileSystem::list_directory(const std::string& path,
                                    std::vector<std::string>* names,
                                    std::string* err) {
  // Counted before the check and under the path as spelled, so "/c" and "/c/" have separate
  // counts.
  ++listings[path];
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (directories.count(dir) == 0) {
    *err = "cannot list " + path;
    return false;
  }
  names->clear();
  const std::string prefix = dir + "/";
  // Below "/c/", "/c/a" gives "a", while "/c/a/x" has a further slash and is left out.
  auto add_if_child = [&](const std::string& child) {
    if (child.compare(0, prefix.size(), prefix) == 0 &&
        child.find('/', prefix.size()) == std::string::npos) {
      names->push_back(child.substr(prefix.size()));
    }
  };
  for (const auto& file : files) add_if_child(file.first);
  for (const std::string& directory : directories) add_if_child(directory);
  // A host lists in no particular order; reversed, callers that rely on
  // byte order show it.
  std::reverse(names->begin(), names->end());
  return true;
}

bool FakeFileSystem::replace_file(const std::string& path,
                                  const std::string& contents,
                                  std::string* err) {
  // The file need not exist yet; its directory must.
  if (fail_replace || directories.count(path.substr(0, path.rfind('/'))) == 0) {
    *err = "cannot replace " + path;
    return false;
  }
  files[path] = contents;
  return true;
}

bool FakeFileSystem::create_file(const std::string& path,
                                 const std::string& contents,
                                 std::string* err) {
  if (exists(path) || directories.count(path.substr(0, path.rfind('/'))) == 0) {
    *err = "cannot create " + path;
    return false;
  }
  files[path] = contents;
  return true;
}

bool FakeFileSystem::create_directory(const std::string& path,
                                      std::string* err) {
  if (exists(path) || directories.count(path.substr(0, path.rfind('/'))) == 0) {
    *err = "cannot create directory " + path;
    return false;
  }
  directories.insert(path);
  return true;
}

}  // namespace kva2zeb
