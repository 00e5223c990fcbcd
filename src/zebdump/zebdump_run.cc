#include "zebdump/zebdump_run.h"

#include "dos/code_page_437.h"
#include "drives/dos_drive.h"
#include "drives/drive_roots.h"
#include "run/command_line.h"
#include "run/conversion_run.h"
#include "zebdump/dump.h"

namespace kva2zeb {

namespace {

std::string help_text(Shell shell) {
  return usage_text(Program::kZebdump, "[FILE]") +
         "\n"
         "Shows, checks and takes apart a manager data file.\n"
         "\n"
         "  (no option)      a table of the records\n" +
         option_help(Program::kZebdump, shell == Shell::kCmd) +
         "\n"
         "FILE is a host path, or - for standard input (./- for a file of\n"
         "that name); without it zebdump reads " +
         kDataFilePath +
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
         std::to_string(kDumpExitDone) + " done; " +
         std::to_string(kDumpExitUnsound) +
         " the file fails a check, or --list or --icons\n"
         "cannot give it back; " +
         std::to_string(kDumpExitTrouble) +
         " bad usage, a file that cannot be opened or read,\n"
         "or icons that cannot be written.\n";
}

enum class Mode { kTable, kJson, kList, kIcons };

// What the command line asks for, beside the help and the version.
struct DumpCommand {
  Mode mode = Mode::kTable;
  std::string icon_dir;               // for kIcons
  const std::string* path = nullptr;  // the FILE given, or none
  std::vector<std::string> dosbox_confs;
  bool verbose = false;
  bool dry_run = false;
};

// Ends the run with exit_code, error saying why.
DumpResult fail(int exit_code, std::string error) {
  DumpResult result;
  result.exit_code = exit_code;
  result.error = std::move(error);
  return result;
}

DumpResult usage_error(const std::string& why) {
  return fail(kDumpExitTrouble, why + "; see zebdump --help");
}

bool is_option(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// Whether the command line asks for the help or the version, wherever it
// stands before --, so that no slip turns it into a file; *result is then
// the answer. Elsewhere than on Windows, /? is a FILE.
bool answer_help_or_version(const std::vector<std::string>& args, Shell shell,
                            DumpResult* result) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    const Option* option = find_option(Program::kZebdump, arg);
    if (option == nullptr) continue;
    if (option->name == OptionName::kHelp && (shell == Shell::kCmd || arg != kSlashHelp)) {
      result->out = help_text(shell);
      return true;
    }
    if (option->name == OptionName::kVersion) {
      result->out = version_text("zebdump");
      return true;
    }
  }
  return false;
}

// Reads the command line into *command; false, with the usage error in
// *refusal, at its first mistake.
bool read_dump_command(const std::vector<std::string>& args,
                       DumpCommand* command, DumpResult* refusal) {
  bool mode_given = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || !is_option(arg)) {
      if (command->path != nullptr) {
        *refusal = usage_error("more than one FILE");
        return false;
      }
      command->path = &arg;
      continue;
    }
    std::string value;
    const Option* option = take_option(Program::kZebdump, args, &i, &value);
    if (option == nullptr) {
      *refusal = usage_error("unknown option " + arg);
      return false;
    }
    switch (option->name) {
      case OptionName::kVerbose:
        command->verbose = true;
        break;
      case OptionName::kDryRun:
        command->dry_run = true;
        break;
      case OptionName::kDosboxConf:
        if (value.empty()) {
          *refusal =
              usage_error(std::string(kDosboxConfOption) + " needs a FILE");
          return false;
        }
        command->dosbox_confs.push_back(value);
        break;
      case OptionName::kOptionsEnd:
        options_done = true;
        break;
      case OptionName::kJson:
      case OptionName::kList:
      case OptionName::kIcons:
        if (mode_given) {
          *refusal = usage_error("only one of --json, --list, --icons");
          return false;
        }
        mode_given = true;
        command->mode = option->name == OptionName::kJson   ? Mode::kJson
                        : option->name == OptionName::kList ? Mode::kList
                                                            : Mode::kIcons;
        if (command->mode == Mode::kIcons && value.empty()) {
          *refusal = usage_error("--icons needs a DIR");
          return false;
        }
        command->icon_dir = value;
        break;
      case OptionName::kHelp:
      case OptionName::kVersion:
        break;  // answered before
    }
  }
  return true;
}

// Opens the file that command names: a FILE, standard input, or the
// converter's data file through the drives. *name is what messages call
// it. Null, with *err, when it cannot be opened.
InputFile* open_input(const DumpCommand& command, const Host& host,
                      FileSystem* fs, const DriveRoots& roots,
                      DosDrives* drives, std::unique_ptr<InputFile>* opened,
                      std::string* name, std::string* err) {
  if (command.path != nullptr && *command.path == "-") {
    *name = kStandardInputName;
    if (host.standard_input == nullptr) {
      *err = "standard input cannot be read here";
    }
    return host.standard_input;
  }
  if (command.path != nullptr) {
    *name = *command.path;
    *opened = fs->open_for_reading(*name, err);
    return opened->get();
  }
  // Shown by the name the host knows it by, as a FILE given would be.
  FileInfo info;
  Lookup found;
  if (drives->find(kDataFilePath, &info, name, err) == Lookup::kFailed) {
    return nullptr;
  }
  *opened = drives->open_for_reading(kDataFilePath, &found, err);
  // The place looked at, and how to name another.
  if (*opened == nullptr && found == Lookup::kMissing) {
    *err += "; " + drive_root_text(roots, 'C') +
            drive_root_problem(roots, 'C', fs) +
            "; name a data file (zebdump FILE), or set " + drive_variable('C') +
            " to the directory or disk image that is drive C:";
  }
  return opened->get();
}

// The -v line: what was read and what was checked.
std::string read_report(const DumpedFile& file) {
  std::size_t icons = 0;
  for (const DataRecord& record : file.data.slots) icons += record.has_icon;
  return "read " + file.name + ": " + std::to_string(file.bytes.size()) +
         " bytes; checked its header, record count and length, and each "
         "record's texts and icon flag: " +
         std::to_string(file.data.slots.size()) +
         (file.data.slots.size() == 1 ? " record, " : " records, ") +
         std::to_string(icons) + (icons == 1 ? " icon" : " icons");
}

// Gives the list or the icons of a sound file into *result. They give the
// file back only together, so each refuses what the pair cannot give back.
void take_apart_file(const DumpCommand& command, const DumpedFile& file,
                     FileSystem* fs, FileCreator* creator, DumpResult* result) {
  DataFileParts parts;
  if (!take_apart(file, &parts, &result->error)) {
    result->exit_code = kDumpExitUnsound;
  } else if (command.mode == Mode::kList) {
    result->out = std::move(parts.list);
    result->exact = true;
  } else if (command.dry_run) {
    if (check_icon_files(parts.icons, command.icon_dir, fs, &result->error)) {
      result->warnings.push_back(
          "dry run: " + std::to_string(parts.icons.size()) +
          (parts.icons.size() == 1 ? " icon file" : " icon files") +
          " not written to " + command.icon_dir);
    } else {
      result->exit_code = kDumpExitTrouble;
    }
  } else if (!write_icon_files(parts.icons, command.icon_dir, fs, creator,
                               &result->error)) {
    result->exit_code = kDumpExitTrouble;
  }
}

// Reads and checks the data file, then gives what the command asks of it.
DumpResult dump_file(const DumpCommand& command, const Host& host,
                     const DriveRoots& roots) {
  FileSystem* const fs = host.files;
  DosDrives drives(host, roots);  // outlives the file it opens
  std::unique_ptr<InputFile> opened;
  std::string name;
  std::string err;
  InputFile* const input =
      open_input(command, host, fs, roots, &drives, &opened, &name, &err);
  if (input == nullptr) return fail(kDumpExitTrouble, err);
  DumpedFile file;
  switch (load_data_file(input, name, &file, &err)) {
    case LoadStatus::kUnreadable:
      return fail(kDumpExitTrouble, err);
    case LoadStatus::kUnsound:
      return fail(kDumpExitUnsound, err);
    case LoadStatus::kSound:
      break;
  }
  DumpResult result;
  if (command.verbose) result.warnings.push_back(read_report(file));
  switch (command.mode) {
    case Mode::kTable:
      result.out = format_table(file);
      break;
    case Mode::kJson:
      result.out = format_json(file);
      break;
    case Mode::kList:
    case Mode::kIcons:
      take_apart_file(command, file, fs, host.creator, &result);
      break;
  }
  return result;
}

DumpResult run(const std::vector<std::string>& args, const Host& host) {
  DumpResult result;
  if (answer_help_or_version(args, host.shell, &result)) return result;
  DumpCommand command;
  if (!read_dump_command(args, &command, &result)) return result;
  DriveRoots roots;
  std::vector<std::string> warnings;
  std::string err;
  if (!drive_roots_from_environment(host, command.dosbox_confs, &roots,
                                    &warnings, &err)) {
    return fail(kDumpExitTrouble, err);
  }
  result = dump_file(command, host, roots);
  warnings.insert(warnings.end(), result.warnings.begin(),
                  result.warnings.end());
  result.warnings = std::move(warnings);
  return result;
}

}  // namespace

DumpResult run_zebdump(const std::vector<std::string>& args, const Host& host) {
  DumpResult result = run(args, host);
  // Host paths in messages are the host's bytes, which need not be UTF-8.
  result.error = valid_utf8(result.error);
  for (std::string& warning : result.warnings) warning = valid_utf8(warning);
  return result;
}

}  // namespace kva2zeb
