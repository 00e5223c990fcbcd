/*
 * Works out which host directory or disk image stands for each DOS drive, words the messages about
 * it, and maps host paths back to DOS paths. drive_roots_from_environment settles each path in
 * order of precedence: option, variable, then the files' mounts or, without files, the current
 * directory for C:. A later source fills only a path that is still empty, so the order of the
 * steps is the precedence. The message functions read the marks this leaves: path_from_option,
 * mounted_by and a non-empty current_directory. A root with none of them is taken to be its
 * variable's.
 */
#include "drives/drive_roots.h"

#include <algorithm>
#include <memory>

#include "dos/dos_names.h"
#include "dos/drive_letter.h"
#include "drives/dosbox_conf.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// A variable's value; an empty value counts as unset.
bool variable_set(const Environment& env, const std::string& name,
                  std::string* value) {
  // The order counts: the call fills *value, which the second test then reads. After a false
  // result *value may have been written all the same, with the empty text.
  return env.host_path(name, value) && !value->empty();
}

// The files that the variable names, separated as PATH separates.
std::vector<std::string> files_of_variable(const std::string& value,
                                           char path_separator) {
  // Paths on a backslash host hold colons themselves, as C:\dos does, so lists are split at
  // semicolons there.
  const char separator = path_separator == '\\' ? ';' : ':';
  std::vector<std::string> files;
  std::size_t at = 0;
  // at may equal size(): find then gives npos, the empty last entry is dropped, and the step past
  // the end stops the loop. Empty entries are dropped anywhere: ":/b.conf::/a.conf" has entries at
  // 0 to 0, 1 to 8, 9 to 9 and 10 to 17, of which two are kept.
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
  // Stable, so that several warnings about one line keep the order they came in.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const DosboxWarning& a, const DosboxWarning& b) {
                     return a.line < b.line;
                   });
  for (const DosboxWarning& warning : lines) {
    warnings->push_back(path + ":" + std::to_string(warning.line) +
                        ": warning: " + warning.text);
  }
  // Of these only the number is known, so the text names the file without a line.
  if (left_out > 0) {
    warnings->push_back(path + ": warning: " + std::to_string(left_out) +
                        " more warnings left out");
  }
}

// Whose rules the lines followed, and what chose them.
std::string dosbox_rules_text(const std::string& option,
                              const DosboxAutoexec& autoexec) {
  // The option wins over what a file names. Where both are empty, chosen matches neither constant
  // and the name falls through to DOSBox 0.74.
  const std::string& chosen = option.empty() ? autoexec.dosbox : option;
  const std::string name = chosen == kDosboxStaging ? "DOSBox Staging"
                           : chosen == kDosboxX     ? "DOSBox-X"
                                                    : "DOSBox 0.74";
  std::string text = "the DOSBox files' lines follow " + name;
  if (!option.empty()) return text + " (" + kDosboxVersionOption + ")";
  // The option is empty by now, so a chosen that is not empty came from a file, and
  // dosbox_named_by says where.
  if (!chosen.empty()) return text + " (" + autoexec.dosbox_named_by + ")";
  return text + ", as no file names its DOSBox (" + kDosboxVersionOption +
         " names one)";
}

// Takes the drives that the configuration files mount into *roots, except
// those that a variable names already.
bool read_mounts(const Host& host, const std::string& dosbox_version,
                 DriveRoots* roots, std::vector<std::string>* warnings,
                 std::string* err) {
  // Works in two passes: the files are read in turn into one DosboxAutoexec, so that a mount in a
  // later file meets those of the earlier ones; then the mounts go to the drives still without a
  // path. A file that fails ends the call before the second pass, with the earlier files' warnings
  // already added.
  const Environment& env = *host.environment;
  FileSystem* const fs = host.files;
  DosboxHost dosbox;
  dosbox.files = fs;
  dosbox.images = host.images;
  // Not knowing the home or current directory is no error here: the reader is given an empty text,
  // whatever the failed call left in the field.
  if (!env.home_directory(&dosbox.home)) dosbox.home.clear();
  if (!env.current_directory(&dosbox.current_directory)) {
    dosbox.current_directory.clear();
  }
  dosbox.dosbox = dosbox_version;
  DosboxAutoexec autoexec;
  for (const std::string& path : roots->dosbox_confs) {
    std::unique_ptr<InputFile> file = fs->open_for_reading(path, err);
    if (file == nullptr) return false;
    if (!read_dosbox_autoexec(file.get(), path, dosbox, &autoexec, err)) {
      return false;
    }
    add_warnings(path, std::move(autoexec.warnings), autoexec.warnings_left_out,
                 warnings);
    // The same object goes to the next read; a warning left in it could be reported again under
    // the next file's path.
    autoexec.warnings.clear();
  }
  // Judged after the last file, so one mount in any of them is enough. Only the files' own mounts
  // count, not drives that an option or a variable names.
  if (autoexec.mounts.empty()) {
    const std::size_t n = roots->dosbox_confs.size();
    std::string files;
    for (const std::string& path : roots->dosbox_confs) {
      files += (files.empty() ? "" : ", ") + path;
    }
    warnings->push_back(
        with_hint(std::string("warning: the DOSBox configuration ") +
                      one_or_many(n, "file ", "files ") + files +
                      one_or_many(n, " mounts", " mount") + " no drive",
                  "drives are mounted by the mount and imgmount lines of its "
                  "[autoexec] section, as mount c ~/dos"));
  }
  roots->dosbox_rules = dosbox_rules_text(dosbox_version, autoexec);
  for (DosboxMount& mount : autoexec.mounts) {
    const auto index = DriveLetter(mount.drive).index();
    // A variable decides its drive, whatever the file mounts.
    DriveRoot& root = (*roots)[index];
    // A root without a path may still hold a partition from its variable or option; it is left in
    // place and so applies to the image mounted here.
    if (!root.path.empty()) continue;
    // Leaves one kind of separator in the path: C:/dos becomes C:\dos.
    if (fs->path_separator() == '\\') {
      std::replace(mount.host_path.begin(), mount.host_path.end(), '/', '\\');
    }
    const std::string& file = autoexec.files[mount.file];
    root.path = mount.host_path;
    root.mounted_by = file + ":" + std::to_string(mount.line);
    root.read_only = mount.read_only;
    // The path stays set although the drive cannot be used, so that messages can say what the
    // drive is, and unusable why it fails. A drive skipped above gets no such warning.
    if (mount.kind == DosboxMount::Kind::kNotFat) {
      root.unusable =
          "it is " + mount.not_fat + ", which holds no FAT volume to read";
      warnings->push_back(root.mounted_by + ": warning: drive " + mount.drive +
                          ": " + mount.host_path + " is " + mount.not_fat +
                          ", which holds no FAT volume; the drive cannot be "
                          "used");
    }
  }
  return true;
}

// Sets where DOSBox's own configuration file commonly is on this host.
void set_usual_dosbox_confs(const Environment& env, char separator,
                            DriveRoots* roots) {
  std::string base;
  const bool windows = separator == '\\';
  // The conditional takes the whole || as its last operand, so base.empty() is tested for the home
  // directory only; variable_set does that test itself. Without a base no usual place is set.
  if (windows ? !variable_set(env, "LOCALAPPDATA", &base)
              : !env.home_directory(&base) || base.empty()) {
    return;
  }
  const auto at = [&base, separator](const std::string& path) {
    return join_host_path(base, path, separator);
  };
  // Only builds the names; dosbox_conf_hint looks whether the files are there. A home of /home/me
  // gives /home/me/.dosbox/dosbox-0.74-3.conf first.
  if (windows) {
    roots->usual_dosbox_confs = {at("DOSBox\\dosbox-0.74-3.conf"),
                                 at("DOSBox\\dosbox-staging.conf")};
    roots->dosbox_x_conf_directory = at("DOSBox-X");
  } else {
    roots->usual_dosbox_confs = {at(".dosbox/dosbox-0.74-3.conf"),
                                 at(".config/dosbox/dosbox-staging.conf")};
    roots->dosbox_x_conf_directory = at(".config/dosbox-x");
  }
}

}  // namespace

// Tries the usual files in order, then at most one file of DOSBox-X, and returns at the first that
// exists as a file, not a directory. A failed listing or probe just means one candidate fewer: err
// is never passed on.
std::string dosbox_conf_hint(const DriveRoots& roots, FileSystem* fs,
                             char drive) {
  if (!roots.dosbox_confs.empty()) return "";
  std::vector<std::string> candidates = roots.usual_dosbox_confs;
  std::vector<std::string> names;
  std::string err;
  if (!roots.dosbox_x_conf_directory.empty() &&
      fs->list_directory(roots.dosbox_x_conf_directory, &names, &err)) {
    // The newest version's file, as DOSBox-X names them.
    std::sort(names.begin(), names.end());
    // Runs backwards through names sorted as text, so dosbox-x-2024.10.1.conf is met before
    // dosbox-x-2023.01.1.conf, and the first match ends the search.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
      // The prefix has 9 characters and the ending 5, so a size above 14 asks for something
      // between them. It also keeps size() - 5 from wrapping around in the comparison that
      // follows.
      if (name->rfind("dosbox-x-", 0) == 0 && name->size() > 14 &&
          name->compare(name->size() - 5, 5, ".conf") == 0) {
        candidates.push_back(join_host_path(roots.dosbox_x_conf_directory,
                                            *name, fs->path_separator()));
        break;
      }
    }
  }
  for (const std::string& path : candidates) {
    FileInfo info;
    if (fs->probe(path, &info, &err) == Lookup::kFound &&
        info.kind == FileInfo::Kind::kFile) {
      return "DOSBox's configuration file " + path +
             " is there: if it mounts drive " + std::string(1, drive) +
             ":, add " + kDosboxConfOption + " " + path;
    }
  }
  return "";
}

std::string drive_variable(char drive) {
  return kDriveVariablePrefix + std::string(1, drive);
}

std::string partition_variable(char drive) {
  return drive_variable(drive) + "_PARTITION";
}

bool drive_roots_from_environment(const Host& host, const DriveOptions& options,
                                  DriveRoots* roots,
                                  std::vector<std::string>* warnings,
                                  std::string* err) {
  // *roots is started afresh, so nothing of an earlier call survives in it; *warnings is only
  // added to.
  const Environment& env = *host.environment;
  *roots = DriveRoots();
  for (std::size_t i = 0; i < kDriveCount; ++i) {
    const char drive = DriveLetter::at(i).letter();
    DriveRoot& root = (*roots)[i];
    if (!options.paths[i].empty()) {
      // A variable's partition was meant for the variable's image.
      root.path = options.paths[i];
      root.path_from_option = true;
    } else {
      // The result is not looked at, since later steps go by whether the path is empty. The
      // partition is read even without a path, as a configuration file may still mount an image
      // here.
      variable_set(env, drive_variable(drive), &root.path);
      env.host_path(partition_variable(drive), &root.partition);
    }
    // Stands outside the branches above, so --partition applies to a path from any source and
    // replaces the variable's choice.
    if (!options.partitions[i].empty()) {
      root.partition = options.partitions[i];
      root.partition_from_option = true;
    }
  }
  roots->dosbox_confs = options.dosbox_confs;
  std::string listed;
  if (roots->dosbox_confs.empty() &&
      variable_set(env, kDosboxConfVariable, &listed)) {
    // A value of separators alone gives no files, and the call goes on as if the variable were
    // unset.
    roots->dosbox_confs =
        files_of_variable(listed, host.files->path_separator());
  }
  // Returning here keeps C: from falling back to the current directory once files are given, even
  // where they do not mount it.
  if (!roots->dosbox_confs.empty()) {
    return read_mounts(host, options.dosbox_version, roots, warnings, err);
  }
  set_usual_dosbox_confs(env, host.files->path_separator(), roots);
  // The path is "." while current_directory keeps the name to show. The fallback matters: a
  // non-empty current_directory is the sign that C: is here by default, and without it messages
  // would name KVA2ZEB_DRIVE_C as the source.
  if ((*roots)[DriveLetter('C')].path.empty()) {
    (*roots)[DriveLetter('C')].path = ".";
    if (!env.current_directory(&roots->current_directory)) {
      roots->current_directory = ".";
    }
  }
  return true;
}

std::string dosbox_confs_text(const DriveRoots& roots) {
  std::string text;
  for (std::size_t i = 0; i < roots.dosbox_confs.size(); ++i) {
    // Three files give "a.conf, b.conf or c.conf": only the last one is joined with " or ".
    if (i > 0) text += i + 1 == roots.dosbox_confs.size() ? " or " : ", ";
    text += roots.dosbox_confs[i];
  }
  return text;
}

std::string drive_root_text(const DriveRoots& roots, char drive) {
  const std::string name = std::string("drive ") + drive + ":";
  const DriveRoot& root = roots[DriveLetter(drive)];
  if (root.path.empty()) {
    if (!roots.dosbox_confs.empty()) {
      return name + " stands for no host directory (" +
             dosbox_confs_text(roots) + " mounts none, and " +
             drive_variable(drive) + " is not set)";
    }
    return name + " stands for no host directory (" + drive_variable(drive) +
           " is not set)";
  }
  // Has to come before the source is chosen: this root carries no other mark, and would be put
  // down to a variable that is not set.
  if (drive == 'C' && !roots.current_directory.empty()) {
    return name + " is the current directory, " + roots.current_directory +
           " (" + drive_variable(drive) + " is not set)";
  }
  const std::string source = root.path_from_option     ? kDriveOption
                             : root.mounted_by.empty() ? drive_variable(drive)
                                                       : root.mounted_by;
  return name + " is " + root.path + " (" + source + ")";
}

std::string drive_root_setting(const DriveRoots& roots, char drive) {
  // Both forms read on with the same words: drive_root_hint appends " to the host directory or
  // disk image ..." to either.
  if (roots[DriveLetter(drive)].path_from_option) {
    return std::string("change ") + kDriveOption + " " + drive + "=";
  }
  return "set " + drive_variable(drive);
}

std::vector<std::string> drive_roots_report(const DriveRoots& roots) {
  std::vector<std::string> lines;
  if (!roots.dosbox_rules.empty()) lines.push_back(roots.dosbox_rules);
  for (std::size_t i = 0; i < kDriveCount; ++i) {
    const DriveRoot& root = roots[i];
    // A drive without a path gets no line, even where a partition was given for it.
    if (root.path.empty()) continue;
    const char drive = DriveLetter::at(i).letter();
    std::string line = drive_root_text(roots, drive);
    if (!root.partition.empty()) {
      line += ", partition " + root.partition + " (" +
              (root.partition_from_option ? std::string(kPartitionOption)
                                          : partition_variable(drive)) +
              ")";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string partition_setting(const DriveRoots& roots, char drive) {
  const DriveRoot& root = roots[DriveLetter(drive)];
  // With --drive the partition variable is not read, and with --partition it is overridden, so
  // naming the variable would point to a setting without effect.
  if (root.path_from_option || root.partition_from_option) {
    return std::string(kPartitionOption) + " " + drive;
  }
  return partition_variable(drive);
}

std::string drive_root_problem(const DriveRoots& roots, char drive,
                               FileSystem* fs) {
  const DriveRoot& root = roots[DriveLetter(drive)];
  if (root.path.empty()) return std::string();
  std::string problem;
  FileInfo info;
  std::string ignored;
  // Only a path known to be missing is reported; a probe that fails in another way adds nothing,
  // and its text is dropped.
  if (fs->probe(root.path, &info, &ignored) == Lookup::kMissing) {
    problem = ", which does not exist";
  }
  // For "/dos" and two blanks, the last other character is at 3, so this is 6 - 4 = 2. For blanks
  // alone, npos + 1 wraps to 0 and all of them count.
  const std::size_t blanks =
      root.path.size() - (root.path.find_last_not_of(' ') + 1);
  // No field marks a root as the variable's, so the other sources are ruled out one by one.
  const bool from_variable =
      !root.path_from_option && root.mounted_by.empty() &&
      !(drive == 'C' && !roots.current_directory.empty());
  if (blanks > 0 && from_variable) {
    // Continues the caller's sentence: ", which ends in a blank" alone, or ", which does not exist
    // and ends in a blank" after a missing path.
    problem += std::string(problem.empty() ? ", which" : " and") + " ends in " +
               (blanks == 1 ? std::string("a blank")
                            : std::to_string(blanks) + " blanks") +
               ", as cmd's \"set " + drive_variable(drive) +
               "=VALUE && ...\" leaves it";
  }
  return problem;
}

std::string drive_root_hint(const DriveRoots& roots, char drive,
                            FileSystem* fs) {
  // The sources are tested one after the other: no path, C: by default, a mount, the option. What
  // reaches the end can only be the variable's, which the last text relies on.
  const DriveRoot& root = roots[DriveLetter(drive)];
  const std::string variable = drive_variable(drive);
  const std::string set_it = drive_root_setting(roots, drive) +
                             " to the host directory or disk image that is "
                             "drive " +
                             drive + ":";
  if (root.path.empty()) {
    // The option is what the manual and the help teach first.
    const std::string name_it =
        std::string("name the host directory or disk image that is drive ") +
        drive + ": with " + kDriveOption + " " + drive + "=PATH, or " +
        drive_root_setting(roots, drive);
    return roots.dosbox_confs.empty()
               ? name_it
               : std::string("mount drive ") + drive + ": in " +
                     roots.dosbox_confs.back() + ", or " + name_it;
  }
  const std::string problem = drive_root_problem(roots, drive, fs);
  if (drive == 'C' && !roots.current_directory.empty()) {
    return "drive C: is the current directory, " + roots.current_directory +
           problem + ": run kva2zeb in the directory that is drive C:, or " +
           set_it;
  }
  if (!root.mounted_by.empty()) {
    return std::string("drive ") + drive + ": is " + root.path +
           ", mounted by " + root.mounted_by + problem;
  }
  // The option wins over the variable, so it is the one to change.
  if (root.path_from_option) {
    return drive_root_text(roots, drive) + problem +
           (problem.empty() ? "; to use another directory or disk image as "
                              "drive " +
                                  std::string(1, drive) + ":, " +
                                  drive_root_setting(roots, drive)
                            : ": " + set_it);
  }
  // Quoted so that the blank at the end can be seen. A missing path without blanks gets no further
  // advice: the problem ends the text.
  const bool blanks = !root.path.empty() && root.path.back() == ' ';
  const std::string value = blanks ? "\"" + root.path + "\"" : root.path;
  return variable + " is set to " + value + problem +
         (blanks ? ": set it with no blank before &&"
          : problem.empty()
              ? "; to use another directory or disk image as "
                "drive " +
                    std::string(1, drive) + ":, set it to that one"
              : "");
}

std::string dos_path_of_host_path(const DriveRoots& roots,
                                  const std::string& host_path,
                                  const std::string& current_directory,
                                  char separator) {
  // Compares text only and asks nothing of the host's files: both sides are made absolute, and the
  // longest root that the wanted path begins with wins.
  const bool windows = separator == '\\';
  const auto is_separator = [windows](char c) {
    return c == '/' || (windows && c == '\\');
  };
  // On a backslash host "c:/users/ME" equals "C:\Users\me"; elsewhere each character must match
  // exactly.
  const auto same = [windows](char a, char b) {
    if (windows && (a == '/' || a == '\\') && (b == '/' || b == '\\')) {
      return true;
    }
    return windows ? fold_dos_char(a) == fold_dos_char(b) : a == b;
  };
  const auto absolute = [&](const std::string& path) {
    const bool rooted =
        (!path.empty() && is_separator(path[0])) ||
        (windows && path.size() > 2 && path[1] == ':' && is_separator(path[2]));
    // A relative path is nowhere without the current directory.
    if (!rooted && current_directory.empty()) return std::string();
    // "." becomes the directory itself, as a dot left at the end would keep the default root of C:
    // from matching. The separators at the end go next, but "/" alone stays.
    std::string whole =
        rooted        ? path
        : path == "." ? current_directory
                      : join_host_path(current_directory, path, separator);
    while (whole.size() > 1 && is_separator(whole.back())) whole.pop_back();
    return whole;
  };
  const std::string wanted = absolute(host_path);
  std::string best;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < kDriveCount; ++i) {
    const std::string& path = roots[i].path;
    const std::string root = path.empty() ? path : absolute(path);
    // The sizes are tested first because std::equal reads root.size() characters of wanted. A root
    // as long as the best is not skipped, so of two drives with the same root the later letter
    // wins.
    if (root.empty() || root.size() < best_length ||
        root.size() > wanted.size() ||
        !std::equal(root.begin(), root.end(), wanted.begin(), same)) {
      continue;
    }
    // Below the root's own directory, not beside one whose name it begins.
    const bool whole_name = root.size() == wanted.size() ||
                            is_separator(wanted[root.size()]) ||
                            is_separator(root.back());
    // With a root of /home/me/dos, 12 characters, wanted[12] of /home/me/dosbox is 'b', so it is
    // no match. The root "/" needs the test of its own last character.
    if (!whole_name) continue;
    // /home/me/dos/games/x first gives C:\GAMES\X by a root of length 12; D: at
    // /home/me/dos/games, length 18, then replaces it with D:\X. The root itself leaves rest empty
    // and gives "C:\".
    std::string rest = wanted.substr(root.size());
    while (!rest.empty() && is_separator(rest.front())) rest.erase(0, 1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    best = DriveLetter::at(i).text() + "\\" + fold_dos_case(rest);
    best_length = root.size();
  }
  return best;
}

}  // namespace kva2zeb
