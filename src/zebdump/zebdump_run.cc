#include "zebdump/zebdump_run.h"

#include <algorithm>
#include <string_view>

#include "dos/code_page_437.h"
#include "drives/dos_drive.h"
#include "drives/drive_roots.h"
#include "formats/data_file.h"
#include "host/hint.h"
#include "host/shell.h"
#include "run/command_line.h"
#include "run/run_report.h"
#include "zebdump/dump.h"

namespace kva2zeb {

namespace {

std::string help_text(Shell shell) {
  return usage_text(Program::kZebdump, "[FILE]") + R"(
Shows, checks and takes apart a manager data file.

  (no option)      a table of the records
)" + option_help(Program::kZebdump, shell == Shell::kCmd) +
         R"(
FILE is a host path, or - for standard input (./- for a file of
that name); without it zebdump reads )" +
         kDataFilePath + R"( through
the drives. -d LETTER=PATH (or --drive LETTER=PATH) names the host
directory or FAT disk image of a drive, as -d D=disk.img names D:,
and so do KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z; C: is the current
directory unless -d C= or KVA2ZEB_DRIVE_C names another.
--partition LETTER=N (or KVA2ZEB_DRIVE_C_PARTITION=N and so on)
chooses the partition of an image other than its first FAT one.
The options win over the variables. --dosbox-conf FILE (or
--dosbox-conf=FILE, or KVA2ZEB_DOSBOX_CONF=FILE) takes the drives
that DOSBox's configuration file mounts in its [autoexec] section,
under those; C: is then only what it mounts. Several files run one
after the other, as with dosbox -conf. Short options go together
(-nv), and a long one may be shortened while no other begins so.

The table and the JSON are UTF-8: each byte of a DOS text is the
character that code page 437 shows for it )" +
         // In escapes, so that the source stays ASCII.
         "(0x81 \xc3\xbc, 0x01 \xe2\x98\xba)" + R"(.
--list and --icons write the exact bytes.

Exit codes: )" +
         std::to_string(kDumpExitDone) + " done; " +
         std::to_string(kDumpExitUnsound) +
         R"( the file fails a check, or --list or --icons
cannot give it back; )" +
         std::to_string(kDumpExitTrouble) +
         R"( bad usage, a file that cannot be opened or read,
or icons that cannot be written.
)";
}

enum class Mode { kTable, kJson, kList, kIcons, kCheck };

// What the command line asks for, beside the help and the version.
struct DumpCommand {
  Mode mode = Mode::kTable;
  std::string icon_dir;  // for kIcons
  bool path_given = false;
  std::string path;  // the FILE given
  DriveOptions drives;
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

DumpResult usage_error(const std::string& why,
                       const std::string& next_step = std::string()) {
  return fail(kDumpExitTrouble, next_step.empty() ? why + "; see zebdump --help"
                                                  : with_hint(why, next_step));
}

// Reads the command line into *command; false, with the usage error in
// *refusal, at its first mistake. Options are read wherever they stand
// before --, and the help and the version win over any mistake, so that no
// slip turns them into a file; *refusal is then the answer. Elsewhere than
// on Windows, /? is a FILE.
bool read_dump_command(const std::vector<std::string>& args, Shell shell,
                       DumpCommand* command, DumpResult* refusal) {
  Arguments read =
      read_arguments(Program::kZebdump, args, shell == Shell::kCmd);
  if (read.answer != nullptr) {
    refusal->out = read.answer->name == OptionName::kHelp
                       ? help_text(shell)
                       : version_text("zebdump");
    return false;
  }
  bool mode_given = false;
  for (Argument& arg : read.read) {
    if (arg.kind == Argument::Kind::kRefused) {
      *refusal = usage_error(arg.text, arg.next_step);
      return false;
    }
    if (arg.kind == Argument::Kind::kOperand) {
      if (command->path_given) {
        *refusal = usage_error("more than one FILE");
        return false;
      }
      command->path_given = true;
      command->path = std::move(arg.text);
      continue;
    }
    switch (arg.option->name) {
      case OptionName::kVerbose:
        command->verbose = true;
        break;
      case OptionName::kDryRun:
        command->dry_run = true;
        break;
      case OptionName::kJson:
      case OptionName::kList:
      case OptionName::kIcons:
      case OptionName::kCheck:
        if (mode_given) {
          *refusal =
              usage_error("only one of --json, --list, --icons, --check");
          return false;
        }
        mode_given = true;
        command->mode = arg.option->name == OptionName::kJson    ? Mode::kJson
                        : arg.option->name == OptionName::kList  ? Mode::kList
                        : arg.option->name == OptionName::kCheck ? Mode::kCheck
                                                                 : Mode::kIcons;
        command->icon_dir = std::move(arg.text);
        break;
      case OptionName::kDosboxConf:
      case OptionName::kDosboxVersion:
      case OptionName::kDrive:
      case OptionName::kPartition:
      case OptionName::kOptionsEnd:
      case OptionName::kHelp:
      case OptionName::kVersion:
        break;  // read_arguments takes them
    }
  }
  command->drives = std::move(read.drives);
  return true;
}

// Opens the file that command names: a FILE, standard input, or the
// converter's data file through the drives. *name is what messages call
// it. Null, with *err, when it cannot be opened.
InputFile* open_input(const DumpCommand& command, const Host& host,
                      FileSystem* fs, const DriveRoots& roots,
                      DosDrives* drives, std::unique_ptr<InputFile>* opened,
                      std::string* name, std::string* err) {
  if (command.path_given && command.path == "-") {
    *name = kStandardInputName;
    if (host.standard_input == nullptr) {
      *err = "standard input cannot be read here";
    }
    return host.standard_input;
  }
  if (command.path_given) {
    *name = command.path;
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
    *err = with_hint(with_hint(*err, drive_root_hint(roots, 'C', fs)),
                     "name another data file instead: zebdump FILE");
  }
  return opened->get();
}

// A host path as a command line in the advice takes it: as it is where the
// shell leaves it so, else quoted.
std::string typed_path(const std::string& path, Shell shell) {
  const bool plain = std::all_of(path.begin(), path.end(), [shell](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view("._-+,/:@%=").find(c) != std::string_view::npos ||
           (c == '\\' && shell == Shell::kCmd);
  });
  return plain ? path : quoted_for_shell(shell, path);
}

// How to read the data file inside the disk image at path.
std::string image_drive_advice(const std::string& path, Shell shell) {
  return "zebdump --drive C=" + typed_path(path, shell) + " shows its " +
         shown_dos_path(kDataFilePath);
}

// The -v line: what was read and what was checked.
std::string read_report(const DumpedFile& file) {
  std::size_t icons = 0;
  for (const DataRecord& record : file.data.slots) icons += record.has_icon;
  return "read " + file.name + ": " + std::to_string(file.bytes.size()) +
         " bytes; checked its header, record count and length, and each "
         "record's texts and icon flag: " +
         counted(file.data.slots.size(), "record", "records") + ", " +
         counted(icons, "icon", "icons");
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
          "dry run: " + counted(parts.icons.size(), "icon file", "icon files") +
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
    case LoadStatus::kDiskImage:
      // Standard input and the drives' own data file name no image to give.
      return fail(
          kDumpExitUnsound,
          !command.path_given || command.path == "-"
              ? err
              : with_hint(err, image_drive_advice(command.path, host.shell)));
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
    case Mode::kCheck:
      break;  // loading it was the check
  }
  return result;
}

DumpResult run(const std::vector<std::string>& args, const Host& host) {
  DumpResult result;
  DumpCommand command;
  if (!read_dump_command(args, host.shell, &command, &result)) return result;
  DriveRoots roots;
  std::vector<std::string> warnings;
  std::string err;
  if (!drive_roots_from_environment(host, command.drives, &roots, &warnings,
                                    &err)) {
    return fail(kDumpExitTrouble, err);
  }
  if (!check_partition_options(roots, host.files, &err)) {
    return fail(kDumpExitTrouble, err);
  }
  // The drives matter only where the data file is read through them.
  if (command.verbose && !command.path_given) {
    for (std::string& report : drive_roots_report(roots)) {
      warnings.push_back(std::move(report));
    }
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
