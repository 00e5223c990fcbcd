/*
 * Builds the plain helpers on the virtual calls: short reads are repeated until a buffer is full,
 * and the simpler open and list forms delegate to the fuller overloads, passing their failures on.
 */
#include "host/file_system.h"

namespace kva2zeb {

bool read_into(InputFile* file, char* buffer, std::size_t size,
               std::size_t* have, std::string* err) {
  *have = 0;
  // One read may give less than asked: with size 10, reads of 4 and 6 fill it.
  while (*have < size) {
    std::size_t got = 0;
    if (!file->read(buffer + *have, size - *have, &got, err)) return false;
    // Without this stop, the end of the file would loop forever.
    if (got == 0) break;
    *have += got;
  }
  return true;
}

bool read_up_to(InputFile* file, std::size_t limit, std::string* data,
                std::string* err) {
  // Allocates the whole limit up front, however short the file.
  data->resize(limit);
  std::size_t have = 0;
  const bool read = read_into(file, data->data(), limit, &have, err);
  // Trims after a failure too, so no zero padding passes for file bytes.
  data->resize(have);
  return read;
}

std::unique_ptr<InputFile> FileSystem::open_for_reading(const std::string& path,
                                                        std::string* err) {
  Lookup found;
  std::string name;
  return open_for_reading(path, &found, &name, err);
}

bool FileSystem::list_directory(const std::string& path,
                                std::vector<std::string>* names,
                                std::string* err) {
  DirectoryNames listed;
  if (!list_directory(path, &listed, err)) return false;
  // Reached only on success; a failed listing leaves *names untouched.
  names->clear();
  listed.for_each(
      [names](std::string_view name) { names->emplace_back(name); });
  return true;
}

void append_host_name(std::string* path, std::string_view name,
                      char separator) {
  // An empty path gains a separator too, so "" and "a" give "/a".
  if (path->empty() || (path->back() != '/' && path->back() != separator)) {
    *path += separator;
  }
  path->append(name.data(), name.size());
}

std::string join_host_path(const std::string& dir, const std::string& name,
                           char separator) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  append_host_name(&path, name, separator);
  return path;
}

}  // namespace kva2zeb
