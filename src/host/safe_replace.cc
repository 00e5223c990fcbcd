#include "host/safe_replace.h"

#include <memory>

#include "host/hint.h"
#include "host/replace_refusal.h"
#include "host/temporary_name.h"

namespace kva2zeb {

namespace {

// A slash separates on every host, and the host's own separator too.
void split_host_path(const std::string& path, char separator, std::string* dir,
                     std::string* base) {
  std::string::size_type slash =
      path.find_last_of(std::string("/") + separator);
  *dir = slash == std::string::npos ? std::string(".") + separator
                                    : path.substr(0, slash + 1);
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the temporary files of runs that were killed before they could
// remove their own. One that cannot be removed now may be next time, so no
// failure here stops the replace.
void remove_abandoned_temporaries(FileSystem* fs, const std::string& dir,
                                  const std::string& base,
                                  const DirectoryNames* listed) {
  DirectoryNames names;
  std::string ignored;
  if (listed == nullptr) {
    if (!fs->list_directory(dir, &names, &ignored)) return;
    listed = &names;
  }
  listed->for_each([&](std::string_view name) {
    if (is_temporary_name(name, base)) {
      bool removed = false;
      fs->remove_if_abandoned(dir + std::string(name), &removed, &ignored);
    }
  });
}

// The file that a replace of path puts the new file in place of, a link
// followed, and what is there now; false, with *err, when the replace
// refuses it.
bool replaceable_target(FileSystem* fs, const std::string& path,
                        std::string* target, Lookup* found, std::string* err) {
  if (!fs->resolve_links(path, target, err)) return false;
  FileInfo old;
  *found = fs->probe(*target, &old, err);
  if (*found == Lookup::kFailed) return false;
  if (*found != Lookup::kFound || check_replaceable(*target, old, err)) {
    return true;
  }
  if (old.kind == FileInfo::Kind::kFile && !old.writable) {
    *err = with_hint(*err,
                     "to let it be replaced: " +
                         make_writable_command(*target, fs->path_separator()));
  }
  return false;
}

}  // namespace

bool check_host_replace(FileSystem* fs, const std::string& path,
                        std::string* dir, std::string* err) {
  std::string target;
  Lookup found;
  if (!replaceable_target(fs, path, &target, &found, err)) return false;
  std::string base;
  split_host_path(target, fs->path_separator(), dir, &base);
  FileInfo info;
  switch (fs->probe(*dir, &info, err)) {
    case Lookup::kFound:
      if (info.kind == FileInfo::Kind::kDirectory) return true;
      *err = replace_refusal(target, *dir + " is not a directory");
      return false;
    case Lookup::kMissing:
      *err = replace_refusal(target, *dir + " does not exist");
      return false;
    case Lookup::kFailed:
      return false;
  }
  return false;
}

bool replace_host_file(FileSystem* fs, Interrupts* interrupts,
                       const std::string& path, const std::string& contents,
                       const DirectoryNames* listed, std::string* err) {
  std::string target;
  Lookup found;
  if (!replaceable_target(fs, path, &target, &found, err)) return false;

  std::string dir, base;
  split_host_path(target, fs->path_separator(), &dir, &base);
  // The caller's listing is of the directory that the path names, which a
  // link may lead away from.
  remove_abandoned_temporaries(fs, dir, base,
                               target == path ? listed : nullptr);

  std::unique_ptr<InterruptGuard> guard = interrupts->defer();
  std::string temp;
  std::unique_ptr<OutputFile> out = fs->create_temporary(dir, base, &temp, err);
  if (out == nullptr) return false;
  // The old file's mode goes on after the last write: a write by a process
  // that may not set them clears the set-user-ID and set-group-ID bits.
  const bool written =
      out->write(contents, err) &&
      (found != Lookup::kFound || out->copy_attributes_from(target, err)) &&
      out->sync(err) && out->close(err) && fs->rename(temp, target, err);
  // The temporary file stays claimed until it is renamed or removed.
  out.reset();
  std::string ignored;
  if (!written) {
    fs->remove(temp, &ignored);
    return false;
  }
  // The new file is in place; syncing its directory only makes the rename
  // survive a power loss, so a failure here is not the replace's failure.
  fs->sync_directory(dir, &ignored);
  return true;
}

}  // namespace kva2zeb
