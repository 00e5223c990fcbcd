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

// Takes the drives that the configuration file at path mounts into *roots,
// except those that a variable names already.
bool read_mounts(const Environment& env, FileSystem* fs,
                 const std::string& path, DriveRoots* roots,
                 std::vector<std::string>* warnings, std::string* err) {
  std::unique_ptr<InputFile> file = fs->open_for_reading(path, err);
  if (file == nullptr) return false;
  std::string home;
  std::string current_directory;
  if (!env.home_directory(&home)) home.clear();
  if (!env.current_directory(&current_directory)) current_directory.clear();
  DosboxAutoexec autoexec;
  if (!read_dosbox_autoexec(file.get(), home, current_directory,
                            fs->path_separator(), &autoexec, err)) {
    return false;
  }
  const auto at_line = [&path](std::size_t line) {
    return path + ":" + std::to_string(line);
  };
  // The reader's warnings and those about what the lines mount, in line
  // order.
  std::vector<DosboxWarning> line_warnings = std::move(autoexec.warnings);
  for (DosboxMount& mount : autoexec.mounts) {
    const auto index = static_cast<std::size_t>(mount.drive - 'A');
    // A variable decides its drive, whatever the file mounts.
    if (!roots->paths[index].empty()) continue;
    if (fs->path_separator() == '\\') {
      std::replace(mount.host_path.begin(), mount.host_path.end(), '/', '\\');
    }
    const std::string drive =
        std::string("drive ") + mount.drive + ": " + mount.host_path;
    roots->paths[index] = mount.host_path;
    roots->mounted_by[index] = at_line(mount.line);
    roots->read_only[index] = mount.read_only;
    if (mount.kind == DosboxMount::Kind::kNotFat) {
      roots->unusable[index] =
          "it is " + mount.not_fat + ", which holds no FAT volume to read";
      line_warnings.push_back(
          {mount.line, drive + " is " + mount.not_fat +
                           ", which holds no FAT volume; the drive cannot be "
                           "used"});
      continue;
    }
    FileInfo info;
    std::string why;
    const Lookup found = fs->probe(mount.host_path, &info, &why);
    if (found == Lookup::kMissing) {
      line_warnings.push_back({mount.line, drive + " is not there"});
    } else if (found == Lookup::kFailed) {
      line_warnings.push_back({mount.line, drive + ": " + why});
    }
  }
  std::stable_sort(line_warnings.begin(), line_warnings.end(),
                   [](const DosboxWarning& a, const DosboxWarning& b) {
                     return a.line < b.line;
                   });
  for (const DosboxWarning& warning : line_warnings) {
    warnings->push_back(at_line(warning.line) + ": warning: " + warning.text);
  }
  if (autoexec.warnings_left_out > 0) {
    warnings->push_back(
        path + ": warning: " + std::to_string(autoexec.warnings_left_out) +
        " more warnings left out");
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

bool drive_roots_from_environment(const Environment& env, FileSystem* fs,
                                  const std::string& dosbox_conf,
                                  DriveRoots* roots,
                                  std::vector<std::string>* warnings,
                                  std::string* err) {
  *roots = DriveRoots();
  for (std::size_t i = 0; i < roots->paths.size(); ++i) {
    const char drive = static_cast<char>('A' + i);
    variable_set(env, drive_variable(drive), &roots->paths[i]);
    env.host_path(partition_variable(drive), &roots->partitions[i]);
  }
  roots->dosbox_conf = dosbox_conf;
  if (roots->dosbox_conf.empty()) {
    variable_set(env, DOSBOX_CONF_VARIABLE, &roots->dosbox_conf);
  }
  if (!roots->dosbox_conf.empty()) {
    return read_mounts(env, fs, roots->dosbox_conf, roots, warnings, err);
  }
  if (roots->paths['C' - 'A'].empty()) {
    roots->paths['C' - 'A'] = ".";
    if (!env.current_directory(&roots->current_directory)) {
      roots->current_directory = ".";
    }
  }
  return true;
}

std::string drive_root_text(const DriveRoots& roots, char drive) {
  const std::string name = std::string("drive ") + drive + ":";
  const auto index = static_cast<std::size_t>(drive - 'A');
  const std::string& root = roots[index];
  if (root.empty()) {
    if (!roots.dosbox_conf.empty()) {
      return name + " stands for no host directory (" + roots.dosbox_conf +
             " mounts none, and " + drive_variable(drive) + " is not set)";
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

std::string drive_root_problem(const DriveRoots& roots, char drive,
                               FileSystem* fs) {
  const auto index = static_cast<std::size_t>(drive - 'A');
  const std::string& root = roots[index];
  if (root.empty()) return std::string();
  std::string problem;
  FileInfo info;
  std::string ignored;
  if (fs->probe(root, &info, &ignored) == Lookup::kMissing) {
    problem = ", which does not exist";
  }
  const std::size_t blanks = root.size() - (root.find_last_not_of(' ') + 1);
  const bool from_variable =
      roots.mounted_by[index].empty() &&
      !(drive == 'C' && !roots.current_directory.empty());
  if (blanks > 0 && from_variable) {
    problem += std::string(problem.empty() ? "; " : ": ") +
               "the value of " + drive_variable(drive) + " ends in " +
               (blanks == 1 ? std::string("a blank")
                            : std::to_string(blanks) + " blanks") +
               ", as cmd's \"set " + drive_variable(drive) +
               "=VALUE && ...\" leaves it; set it with no blank before &&";
  }
  return problem;
}

}  // namespace kva2zeb
