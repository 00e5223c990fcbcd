#include "drives/drive_roots.h"

#include <algorithm>
#include <memory>

#include "drives/dosbox_conf.h"

namespace kva2zeb {

namespace {

// A variable's value; an empty value counts as unset.
bool variable_set(const Environment& env, const std::string& name,
                  std::string* value) {
  return env.host_path(name, value) && !value->empty();
}

// The files that the variable names, separated as PATH separates.
std::vector<std::string> files_of_variable(const std::string& value,
                                           char path_separator) {
  const char separator = path_separator == '\\' ? ';' : ':';
  std::vector<std::string> files;
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(separator, at);
    if (end == std::string::npos) end = value.size();
    if (end > at) files.push_back(value.substr(at, end - at));
    at = end + 1;
  }
  return files;
}

// Adds the warnings of the file read last, in line order, naming it.
void add_warnings(const std::string& path, std::vector<DosboxWarning> lines,
                  std::size_t left_out, std::vector<std::string>* warnings) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const DosboxWarning& a, const DosboxWarning& b) {
                     return a.line < b.line;
                   });
  for (const DosboxWarning& warning : lines) {
    warnings->push_back(path + ":" + std::to_string(warning.line) +
                        ": warning: " + warning.text);
  }
  if (left_out > 0) {
    warnings->push_back(path + ": warning: " + std::to_string(left_out) +
                        " more warnings left out");
  }
}

// Takes the drives that the configuration files mount into *roots, except
// those that a variable names already.
bool read_mounts(const Environment& env, HostSeams seams, DriveRoots* roots,
                 std::vector<std::string>* warnings, std::string* err) {
  FileSystem* const fs = seams.files;
  DosboxHost host;
  host.files = fs;
  host.images = seams.images;
  if (!env.home_directory(&host.home)) host.home.clear();
  if (!env.current_directory(&host.current_directory)) {
    host.current_directory.clear();
  }
  DosboxAutoexec autoexec;
  for (const std::string& path : roots->dosbox_confs) {
    std::unique_ptr<InputFile> file = fs->open_for_reading(path, err);
    if (file == nullptr) return false;
    if (!read_dosbox_autoexec(file.get(), path, host, &autoexec, err)) {
      return false;
    }
    add_warnings(path, std::move(autoexec.warnings),
                 autoexec.warnings_left_out, warnings);
    autoexec.warnings.clear();
  }
  for (DosboxMount& mount : autoexec.mounts) {
    const auto index = static_cast<std::size_t>(mount.drive - 'A');
    // A variable decides its drive, whatever the file mounts.
    if (!roots->paths[index].empty()) continue;
    if (fs->path_separator() == '\\') {
      std::replace(mount.host_path.begin(), mount.host_path.end(), '/', '\\');
    }
    const std::string& file = autoexec.files[mount.file];
    roots->paths[index] = mount.host_path;
    roots->mounted_by[index] = file + ":" + std::to_string(mount.line);
    roots->read_only[index] = mount.read_only;
    if (mount.kind == DosboxMount::Kind::kNotFat) {
      roots->unusable[index] =
          "it is " + mount.not_fat + ", which holds no FAT volume to read";
      warnings->push_back(roots->mounted_by[index] + ": warning: drive " +
                          mount.drive + ": " + mount.host_path + " is " +
                          mount.not_fat +
                          ", which holds no FAT volume; the drive cannot be "
                          "used");
    }
  }
  return true;
}

}  // namespace

std::string drive_variable(char drive) {
  return kDriveVariablePrefix + std::string(1, drive);
}

std::string partition_variable(char drive) {
  return drive_variable(drive) + "_PARTITION";
}

bool drive_roots_from_environment(const Environment& env, HostSeams host,
                                  const std::vector<std::string>& dosbox_confs,
                                  DriveRoots* roots,
                                  std::vector<std::string>* warnings,
                                  std::string* err) {
  *roots = DriveRoots();
  for (std::size_t i = 0; i < roots->paths.size(); ++i) {
    const char drive = static_cast<char>('A' + i);
    variable_set(env, drive_variable(drive), &roots->paths[i]);
    env.host_path(partition_variable(drive), &roots->partitions[i]);
  }
  roots->dosbox_confs = dosbox_confs;
  std::string listed;
  if (roots->dosbox_confs.empty() &&
      variable_set(env, DOSBOX_CONF_VARIABLE, &listed)) {
    roots->dosbox_confs =
        files_of_variable(listed, host.files->path_separator());
  }
  if (!roots->dosbox_confs.empty()) {
    return read_mounts(env, host, roots, warnings, err);
  }
  if (roots->paths['C' - 'A'].empty()) {
    roots->paths['C' - 'A'] = ".";
    if (!env.current_directory(&roots->current_directory)) {
      roots->current_directory = ".";
    }
  }
  return true;
}

std::string dosbox_confs_text(const DriveRoots& roots) {
  std::string text;
  for (std::size_t i = 0; i < roots.dosbox_confs.size(); ++i) {
    if (i > 0) text += i + 1 == roots.dosbox_confs.size() ? " or " : ", ";
    text += roots.dosbox_confs[i];
  }
  return text;
}

std::string drive_root_text(const DriveRoots& roots, char drive) {
  const std::string name = std::string("drive ") + drive + ":";
  const auto index = static_cast<std::size_t>(drive - 'A');
  const std::string& root = roots[index];
  if (root.empty()) {
    if (!roots.dosbox_confs.empty()) {
      return name + " stands for no host directory (" +
             dosbox_confs_text(roots) + " mounts none, and " +
             drive_variable(drive) + " is not set)";
    }
    return name + " stands for no host directory (" + drive_variable(drive) +
           " is not set)";
  }
  if (drive == 'C' && !roots.current_directory.empty()) {
    return name + " is the current directory, " + roots.current_directory +
           " (" + drive_variable(drive) + " is not set)";
  }
  const std::string& source = roots.mounted_by[index].empty()
                                  ? drive_variable(drive)
                                  : roots.mounted_by[index];
  return name + " is " + root + " (" + source + ")";
}

}  // namespace kva2zeb
