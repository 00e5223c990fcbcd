/*
 * Keeps a whole file system in memory, so that tests can run code that looks for, lists and
 * replaces files without touching the disk. files maps paths to contents and directories holds the
 * directories, both as absolute paths split at '/'. Lookups such as probe drop trailing slashes,
 * check the paths that a test has marked to fail, and then search these two. The steps of
 * replacing a file, from create_temporary through the writes to the rename, are added to calls as
 * they are made, so that a test can check their order.
 */
#include "testing/fake_file_system.h"

#include <algorithm>

#include "dos/dos_names.h"
#include "host/temporary_name.h"

namespace kva2zeb {

namespace {

// "/c/a" gives "/c" and "/a" gives "/". path must hold a slash, or it comes back whole.
std::string parent_of(const std::string& path) {
  std::string dir = path.substr(0, path.rfind('/'));
  return dir.empty() ? "/" : dir;
}

// The root keeps its slash: "/c//" gives "/c", but "/" stays.
std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class FakeInputFile : public InputFile {
 public:
  FakeInputFile(std::string contents, std::size_t error_after)
      : contents_(std::move(contents)), error_after_(error_after) {}

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    if (pos_ >= error_after_) {
      *err = "fake read error";
      return false;
    }
    // With error_after_ 3, "abcdef" gives 3 bytes and then the error. The check above keeps the
    // last difference from wrapping. At the end of the contents a read succeeds with 0 bytes,
    // unless error_after_ is exactly the length, when the error comes instead.
    std::size_t n =
        std::min({size, contents_.size() - pos_, error_after_ - pos_});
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

// Writes into the fake tree's file as it goes, as a host file does, and
// logs each call.
class FakeOutputFile : public OutputFile {
 public:
  FakeOutputFile(std::string* contents, std::string path,
                 std::vector<std::string>* calls)
      : contents_(contents), path_(std::move(path)), calls_(calls) {}
  bool write(const std::string& data, std::string*) override {
    calls_->push_back("write " + path_);
    *contents_ += data;
    return true;
  }
  bool sync(std::string*) override {
    calls_->push_back("sync " + path_);
    return true;
  }
  bool copy_attributes_from(const std::string& path, std::string*) override {
    calls_->push_back("copy_attributes_from " + path + " to " + path_);
    return true;
  }
  bool close(std::string*) override {
    calls_->push_back("close " + path_);
    return true;
  }

 private:
  // Points at the entry in files, which rename and remove erase, so nothing may be written after
  // either.
  std::string* contents_;
  std::string path_;
  std::vector<std::string>* calls_;
};

}  // namespace

// The last path in byte order that differs from path only in ASCII case, or
// path itself when there is none.
std::string FakeFileSystem::any_case(const std::string& path) const {
  // Starts empty, which sorts below any path. With "/c/ABC" and "/c/abc" in the tree, "/c/Abc"
  // gives "/c/abc", as lower case sorts after upper. Directory parts are matched in the same way.
  std::string found;
  const std::string folded = fold_dos_case(path);
  auto consider = [&](const std::string& p) {
    if (fold_dos_case(p) == folded && p > found) found = p;
  };
  for (const std::string& dir : directories) consider(dir);
  for (const auto& file : files) consider(file.first);
  return found.empty() ? path : found;
}

void FakeFileSystem::add_file(const std::string& path,
                              const std::string& contents) {
  files[path] = contents;
  add_directory(parent_of(path));
}

void FakeFileSystem::add_directory(const std::string& path) {
  // Starts past the root's slash: "/c/a/b" adds "/c" and "/c/a" here and itself below.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    directories.insert(path.substr(0, slash));
  }
  directories.insert(path);
}

bool FakeFileSystem::exists(const std::string& path) const {
  return files.count(path) != 0 ||
         directories.count(without_trailing_slash(path)) != 0;
}

bool FakeFileSystem::unicode_names() const { return windows_names; }

char FakeFileSystem::path_separator() const { return '/'; }

Lookup FakeFileSystem::probe(const std::string& path, FileInfo* info,
                             std::string* err) {
  std::string plain = without_trailing_slash(path);
  // Looked up before any change of case, so unprobeable must hold the path as callers spell it,
  // without a trailing slash.
  if (unprobeable.count(plain) != 0) {
    *err = "cannot look for " + plain + ": fake I/O error";
    return Lookup::kFailed;
  }
  info->name.clear();
  if (windows_names) {
    // Changes only case, not length, so the comparison of sizes below still tells whether a slash
    // was dropped.
    plain = any_case(plain);
    info->name = plain.substr(plain.rfind('/') + 1);
  }
  // As on the hosts, a path that ends in a separator names only a
  // directory.
  const bool only_directory = plain.size() != path.size();
  if (!only_directory && files.count(plain) != 0) {
    info->kind = FileInfo::Kind::kFile;
  } else if (directories.count(plain) != 0) {
    info->kind = FileInfo::Kind::kDirectory;
  } else {
    return Lookup::kMissing;
  }
  info->writable = true;
  return Lookup::kFound;
}

std::unique_ptr<InputFile> FakeFileSystem::open_for_reading(
    const std::string& path, Lookup* found, std::string* name,
    std::string* err) {
  std::string plain = without_trailing_slash(path);
  const bool only_directory = plain.size() != path.size();
  name->clear();
  if (unprobeable.count(plain) != 0) {
    *found = Lookup::kFailed;
    *err = "cannot look for " + plain + ": fake I/O error";
    return nullptr;
  }
  if (windows_names) {
    // An exact match wins, so of two files that differ only in case the one asked for is opened.
    if (files.count(plain) == 0) plain = any_case(plain);
    *name = plain.substr(plain.rfind('/') + 1);
  }
  // A file named with a trailing slash ends up as kMissing, a directory as kFailed.
  auto file = only_directory ? files.end() : files.find(plain);
  if (file == files.end()) {
    *found = directories.count(plain) != 0 ? Lookup::kFailed : Lookup::kMissing;
    *err = "cannot open " + path;
    return nullptr;
  }
  *found = Lookup::kFound;
  ++opens;
  auto error = read_error_after.find(plain);
  return std::make_unique<FakeInputFile>(
      file->second,
      error == read_error_after.end() ? std::string::npos : error->second);
}

// Has to refuse the same directories as list_directory, but adds nothing to listings, so tests can
// tell a check from a listing.
bool FakeFileSystem::can_list(const std::string& path, std::string* err) {
  const std::string dir = without_trailing_slash(path);
  if (directories.count(dir) == 0 || unlistable.count(dir) != 0) {
    *err = "cannot list " + path + ": fake I/O error";
    return false;
  }
  return true;
}

bool FakeFileSystem::list_directory(const std::string& path,
                                    DirectoryNames* names, std::string* err) {
  // Counts failed attempts too, and under the path as given: "/c" and "/c/" count apart.
  ++listings[path];
  const std::string dir = without_trailing_slash(path);
  if (directories.count(dir) == 0 || unlistable.count(dir) != 0) {
    *err = "cannot list " + path + ": fake I/O error";
    return false;
  }
  names->clear();
  const std::string prefix = dir == "/" ? dir : dir + "/";
  std::vector<std::string> children;
  auto add_if_child = [&](const std::string& child) {
    // For "/c" the prefix is "/c/": "/c/a" is a child, "/c/a/b" has a further slash and is not,
    // and "/cd" does not begin with it.
    if (child.size() > prefix.size() &&
        child.compare(0, prefix.size(), prefix) == 0 &&
        child.find('/', prefix.size()) == std::string::npos) {
      children.push_back(child.substr(prefix.size()));
    }
  };
  for (const auto& file : files) add_if_child(file.first);
  for (const std::string& directory : directories) add_if_child(directory);
  // A host lists in no particular order; reversed, callers that rely on
  // byte order show it.
  std::for_each(children.rbegin(), children.rend(),
                [names](const std::string& name) { names->add(name); });
  return true;
}

bool FakeFileSystem::resolve_links(const std::string& path, std::string* target,
                                   std::string*) {
  *target = path;
  return true;
}

std::unique_ptr<OutputFile> FakeFileSystem::create_temporary(
    const std::string& dir, const std::string& base, std::string* path,
    std::string* err) {
  const std::string plain = without_trailing_slash(dir);
  if (fail_replace || directories.count(plain) == 0) {
    *err = "cannot create a temporary file in " + dir;
    return nullptr;
  }
  *path = join_host_path(
      plain, temporary_name(base, std::string(TEMPORARY_SUFFIX_SIZE, 'T')));
  calls.push_back("create_temporary " + *path);
  // The entry exists from here on, before the first write. Its suffix is the same each time, so
  // tests know its name in advance.
  return std::make_unique<FakeOutputFile>(&files[*path], *path, &calls);
}

bool FakeFileSystem::remove_if_abandoned(const std::string& path, bool* removed,
                                         std::string* err) {
  *removed = files.count(path) != 0;
  // Any file that exists counts as abandoned. A missing one is a success with *removed false, and
  // leaves nothing in calls.
  return !*removed || remove(path, err);
}

bool FakeFileSystem::rename(const std::string& from, const std::string& to,
                            std::string* err) {
  auto file = files.find(from);
  if (file == files.end() || directories.count(to) != 0) {
    *err = "cannot rename " + from + " to " + to;
    return false;
  }
  // Logged only after the checks have passed, whereas remove logs the attempt even when it fails.
  calls.push_back("rename " + from + " to " + to);
  files[to] = std::move(file->second);
  files.erase(from);
  return true;
}

bool FakeFileSystem::remove(const std::string& path, std::string* err) {
  calls.push_back("remove " + path);
  if (files.erase(path) == 0) {
    *err = "cannot remove " + path;
    return false;
  }
  return true;
}

bool FakeFileSystem::sync_directory(const std::string& dir, std::string*) {
  calls.push_back("sync_directory " + dir);
  return true;
}

std::unique_ptr<InterruptGuard> FakeFileSystem::defer() {
  return std::make_unique<InterruptGuard>();
}

bool FakeFileSystem::create_file(const std::string& path,
                                 const std::string& contents,
                                 std::string* err) {
  // Unlike add_file, makes no missing parents; neither this nor create_directory is recorded in
  // calls.
  if (exists(path) || directories.count(parent_of(path)) == 0) {
    *err = "cannot create " + path;
    return false;
  }
  files[path] = contents;
  return true;
}

bool FakeFileSystem::create_directory(const std::string& path,
                                      std::string* err) {
  if (exists(path) || directories.count(parent_of(path)) == 0) {
    *err = "cannot create directory " + path;
    return false;
  }
  directories.insert(path);
  return true;
}

std::unique_ptr<ImageFile> FakeFileSystem::open_image(const std::string& path,
                                                      bool, std::string* err) {
  *err = "cannot open " + path + " as an image: the fake has no images";
  return nullptr;
}

// Gives the same moment on each call, so that output with a time in it can be compared exactly.
Clock FakeFileSystem::clock() const {
  // 2000-01-01 00:00:00 UTC.
  return [] { return static_cast<std::time_t>(946684800); };
}

}  // namespace kva2zeb
