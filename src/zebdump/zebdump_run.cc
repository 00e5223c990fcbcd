#include "zebdump/zebdump_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/code_page_437.h"
#include "host/host_console.h"
#include "run/command_line.h"
#include "run/conversion_run.h"
#include "zebdump/dump.h"

namespace kva2zeb {

namespace {

std::string help_text(bool windows) {
  return "usage: zebdump [-v] [-n] [--dosbox-conf FILE]...\n"
         "               [--json | --list | --icons DIR] [FILE]\n"
         "       zebdump --help | --version\n"
         "\n"
         "Shows, checks and takes apart a manager data file.\n"
         "\n"
         "  (no option)      a table of the records\n" +
         option_help(Program::kZebdump, windows) +
         "\n"
         "FILE is a host path, or - for standard input (./- for a file of\n"
         "that name); without it zebdump reads " +
         DATA_FILE_PATH +
         " through\n"
         "the drives. KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z name the host\n"
         "directories or FAT disk images of drives A: to Z:; C: is the\n"
         "current directory unless KVA2ZEB_DRIVE_C is set. --dosbox-conf\n"
         "FILE (or --dosbox-conf=FILE, or KVA2ZEB_DOSBOX_CONF=FILE) takes the\n"
         "drives that DOSBox's configuration file mounts in its [autoexec]\n"
         "section, under those variables; C: is then only what it mounts.\n"
         "Several files run one after the other, as with dosbox -conf.\n"
         "\n"
         "The table and the JSON are UTF-8: each byte of a DOS text is the\n"
         "character that code page 437 shows for it (0x81 \xc3\xbc, 0x01 "
         "\xe2\x98\xba).\n"
         "--list and --icons write the exact bytes.\n"
         "\n"
         "Exit codes: " +
         std::to_string(DUMP_EXIT_DONE) + " done; " +
         std::to_string(DUMP_EXIT_UNSOUND) +
         " the file fails a check, or --list or --icons\n"
         "cannot give it back; " +
         std::to_string(DUMP_EXIT_TROUBLE) +
         " bad usage, a file that cannot be opened or read,\n"
         "or icons that cannot be written.\n";
}

enum class Mode { kTable, kJson, kList, kIcons };

DumpResult usage_error(const std::string& why) {
  DumpResult result;
  result.exit_code = DUMP_EXIT_TROUBLE;
  result.error = why + "; see zebdump --help";
  return result;
}

bool is_option(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Reads and checks the data file, then gives what mode asks of it.
DumpResult dump_file(Mode mode, const std::string& icon_dir,
                     const std::string* path, bool verbose, bool dry_run,
                     HostSeams seams,
                     const DriveRoots& roots, const ZebdumpHost& host) {
  DumpResult result;
  result.exit_code = DUMP_EXIT_TROUBLE;
  FileSystem* const fs = seams.files;
  InputFile* const standard_input = host.standard_input;
  DosDrives drives(seams, roots);  // outlives the file it opens
  std::unique_ptr<InputFile> opened;
  InputFile* input = nullptr;
  std::string name;
  if (path != nullptr && *path == "-") {
    name = STANDARD_INPUT_NAME;
    input = standard_input;
    if (input == nullptr) result.error = "standard input cannot be read here";
  } else if (path != nullptr) {
    name = *path;
    opened = fs->open_for_reading(name, &result.error);
    input = opened.get();
  } else {
    // Shown by the name the host knows it by, as a FILE given would be.
    FileInfo info;
    Lookup found;
    if (drives.find(DATA_FILE_PATH, &info, &name, &result.error) !=
        Lookup::kFailed) {
      opened = drives.open_for_reading(DATA_FILE_PATH, &found, &result.error);
      input = opened.get();
      // The place looked at, and how to name another.
      if (input == nullptr && found == Lookup::kMissing) {
        result.error += "; " + drive_root_text(roots, 'C') +
                        drive_root_problem(roots, 'C', fs) +
                        "; name a data file (zebdump FILE), or set " +
                        drive_variable('C') +
                        " to the directory or disk image that is drive C:";
      }
    }
  }
  if (input == nullptr) return result;
  DumpedFile file;
  switch (load_data_file(input, name, &file, &result.error)) {
    case LoadStatus::kUnreadable:
      return result;
    case LoadStatus::kUnsound:
      result.exit_code = DUMP_EXIT_UNSOUND;
      return result;
    case LoadStatus::kSound:
      break;
  }
  if (verbose) {
    std::size_t icons = 0;
    for (const DataRecord& record : file.data.records) icons += record.has_icon;
    result.warnings.push_back(
        "read " + name + ": " + std::to_string(file.bytes.size()) +
        " bytes; checked its header, record count and length, and each "
        "record's texts and icon flag: " +
        std::to_string(file.data.records.size()) +
        (file.data.records.size() == 1 ? " record, " : " records, ") +
        std::to_string(icons) + (icons == 1 ? " icon" : " icons"));
  }

  result.exit_code = DUMP_EXIT_DONE;
  switch (mode) {
    case Mode::kTable:
      result.out = format_table(file);
      break;
    case Mode::kJson:
      result.out = format_json(file);
      break;
    case Mode::kList:
    case Mode::kIcons: {
      // The list and the icons give the file back only together, so each
      // refuses what the pair cannot give back.
      DataFileParts parts;
      if (!take_apart(file, &parts, &result.error)) {
        result.exit_code = DUMP_EXIT_UNSOUND;
      } else if (mode == Mode::kList) {
        result.out = std::move(parts.list);
        result.exact = true;
      } else if (dry_run) {
        if (check_icon_files(parts.icons, icon_dir, fs, &result.error)) {
          result.warnings.push_back(
              "dry run: " + std::to_string(parts.icons.size()) +
              (parts.icons.size() == 1 ? " icon file" : " icon files") +
              " not written to " + icon_dir);
        } else {
          result.exit_code = DUMP_EXIT_TROUBLE;
        }
      } else if (!write_icon_files(parts.icons, icon_dir, fs, host.creator,
                                   &result.error)) {
        result.exit_code = DUMP_EXIT_TROUBLE;
      }
      break;
    }
  }
  return result;
}

DumpResult run(const std::vector<std::string>& args, HostSeams seams,
               const Environment& env, const ZebdumpHost& host) {
  // Wherever they stand before --, so that no slip turns them into a file.
  // Elsewhere than on Windows, /? is a FILE.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    const Option* option = find_option(Program::kZebdump, arg);
    if (option == nullptr) continue;
    if (option->name == OptionName::kHelp && (host.windows || arg != SLASH_HELP)) {
      DumpResult result;
      result.out = help_text(host.windows);
      return result;
    }
    if (option->name == OptionName::kVersion) {
      DumpResult result;
      result.out = version_text("zebdump");
      return result;
    }
  }

  Mode mode = Mode::kTable;
  bool mode_given = false;
  std::string icon_dir;
  std::string path;
  bool path_given = false;
  std::vector<std::string> dosbox_confs;
  bool options_done = false;
  bool verbose = false;
  bool dry_run = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || !is_option(arg)) {
      if (path_given) return usage_error("more than one FILE");
      path = arg;
      path_given = true;
      continue;
    }
    std::string value;
    const Option* option = take_option(Program::kZebdump, args, &i, &value);
    if (option == nullptr) return usage_error("unknown option " + arg);
    switch (option->name) {
      case OptionName::kVerbose:
        verbose = true;
        break;
      case OptionName::kDryRun:
        dry_run = true;
        break;
      case OptionName::kDosboxConf:
        if (value.empty()) {
          return usage_error(std::string(DOSBOX_CONF_OPTION) +
                             " needs a FILE");
        }
        dosbox_confs.push_back(value);
        break;
      case OptionName::kOptionsEnd:
        options_done = true;
        break;
      case OptionName::kJson:
      case OptionName::kList:
      case OptionName::kIcons:
        if (mode_given) {
          return usage_error("only one of --json, --list, --icons");
        }
        mode_given = true;
        mode = option->name == OptionName::kJson   ? Mode::kJson
               : option->name == OptionName::kList ? Mode::kList
                                                   : Mode::kIcons;
        if (mode == Mode::kIcons && value.empty()) {
          return usage_error("--icons needs a DIR");
        }
        icon_dir = value;
        break;
      case OptionName::kHelp:
      case OptionName::kVersion:
        break;  // answered above
    }
  }
  DriveRoots roots;
  std::vector<std::string> warnings;
  std::string err;
  if (!drive_roots_from_environment(env, seams, dosbox_confs, &roots, &warnings,
                                    &err)) {
    DumpResult result;
    result.exit_code = DUMP_EXIT_TROUBLE;
    result.error = err;
    return result;
  }
  DumpResult result = dump_file(mode, icon_dir, path_given ? &path : nullptr,
                                verbose, dry_run, seams, roots, host);
  warnings.insert(warnings.end(), result.warnings.begin(),
                  result.warnings.end());
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace

bool StandardInput::read(char* buffer, std::size_t size, std::size_t* got,
                         std::string* err) {
  if (!exact_) {
    use_exact_standard_input();
    exact_ = true;
  }
  *got = std::fread(buffer, 1, size, stdin);
  if (*got == 0 && std::ferror(stdin)) {
    *err = std::string("cannot read standard input: ") + std::strerror(errno);
    return false;
  }
  return true;
}

DumpResult run_zebdump(const std::vector<std::string>& args, HostSeams seams,
                       const Environment& env, const ZebdumpHost& host) {
  DumpResult result = run(args, seams, env, host);
  // Host paths in messages are the host's bytes, which need not be UTF-8.
  result.error = valid_utf8(result.error);
  for (std::string& warning : result.warnings) warning = valid_utf8(warning);
  return result;
}

}  // namespace kva2zeb
