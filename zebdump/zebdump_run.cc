/*
 * Turns the arguments of one run into an exit code, the text to print and an error text. The
 * arguments are parsed in full before any file is touched, so a usage mistake leaves the disk
 * alone. Then the data file is opened, by host path or through the drives, and loaded and checked.
 * Only a sound file reaches the last switch, which formats it or takes it apart.
 */
#include "zebdump_run.h"

#include "dump.h"

namespace kva2zeb {

namespace {

constexpr const char* kUsage =
    "usage: zebdump [--json | --list | --icons DIR] [FILE]";

// What --help prints after the usage line.
constexpr const char* kHelp =
    "       zebdump --help | --version\n"
    "\n"
    "Shows, checks and takes apart a manager data file.\n"
    "\n"
    "  (no option)  a table of the records\n"
    "  --json       the same as JSON\n"
    "  --list       an application list that converts into the same records\n"
    "  --icons DIR  the icons as files in DIR, which must be empty or absent\n"
    "  --help       this help\n"
    "  --version    the version\n"
    "\n"
    "FILE is a host path; without it zebdump reads c:\\_dat\\dosmgr.dat\n"
    "through the drives. KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z name the host\n"
    "directories or FAT disk images of drives A: to Z:; C: is the current\n"
    "directory unless KVA2ZEB_DRIVE_C is set.\n"
    "\n"
    "Exit codes: 0 done; 1 the file fails a check, or --list or --icons\n"
    "cannot give it back; 2 bad usage, a file that cannot be opened or read,\n"
    "or icons that cannot be written.\n";

enum class Mode { kTable, kJson, kList, kIcons };

DumpResult usage_error(const std::string& why) {
  DumpResult result;
  result.exit_code = DUMP_EXIT_TROUBLE;
  result.error = why + "\n" + kUsage;
  return result;
}

}  // namespace

DumpResult run_zebdump(const std::vector<std::string>& args, FileSystem* fs,
                       const DriveRoots& roots) {
  // Only as the sole argument, so that they never hide a mistake elsewhere.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    // With a second argument, as in "--help --json", this is passed by and the loop below refuses
    // --help as an unknown option.
    DumpResult result;
    result.out = args[0] == "--help"
                     ? std::string(kUsage) + "\n" + kHelp
                     : std::string("zebdump ") + KVA2ZEB_VERSION + "\n";
    return result;
  }

  Mode mode = Mode::kTable;
  bool mode_given = false;
  std::string icon_dir;
  std::string path;
  bool path_given = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      // Later arguments count as FILE even with a leading dash: "-- --json" reads a file named
      // --json.
      options_done = true;
    } else if (!options_done && (arg == "--json" || arg == "--list" ||
                                 arg == "--icons")) {
      // Repeating the same option is refused too, as in "--json --json".
      if (mode_given) return usage_error("only one of --json, --list, --icons");
      mode_given = true;
      mode = arg == "--json" ? Mode::kJson
             : arg == "--list" ? Mode::kList
                               : Mode::kIcons;
      if (mode == Mode::kIcons) {
        // The increment consumes DIR, so the loop does not take it for FILE. DIR is not checked
        // for a dash: "--icons --list" names a directory --list.
        if (++i == args.size()) return usage_error("--icons needs a DIR");
        icon_dir = args[i];
      }
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" has size 1 and so counts as FILE, as does an empty argument.
      return usage_error("unknown option " + arg);
    } else if (path_given) {
      return usage_error("more than one FILE");
    } else {
      path = arg;
      path_given = true;
    }
  }

  DumpResult result;
  // Set first, so that the early returns for a file not opened or not read need no code of their
  // own.
  result.exit_code = DUMP_EXIT_TROUBLE;
  DosDrives drives(fs, roots);  // outlives the file it opens
  std::unique_ptr<InputFile> input;
  if (path_given) {
    input = fs->open_for_reading(path, &result.error);
  } else {
    // Shown by the name the host knows it by, as a FILE given would be.
    FileInfo info;
    Lookup found;
    // Only kFailed stops here. With any other result the open is tried, and a null input decides
    // below.
    if (drives.find(DATA_FILE_PATH, &info, &path, &result.error) !=
        Lookup::kFailed) {
      input = drives.open_for_reading(DATA_FILE_PATH, &found, &result.error);
    }
  }
  if (input == nullptr) return result;
  DumpedFile file;
  switch (load_data_file(input.get(), path, &file, &result.error)) {
    case LoadStatus::kUnreadable:
      return result;
    case LoadStatus::kUnsound:
      result.exit_code = DUMP_EXIT_UNSOUND;
      return result;
    case LoadStatus::kSound:
      break;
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
        // Both parts are made whichever was asked for, so a record that fails for one option fails
        // for the other.
        result.exit_code = DUMP_EXIT_UNSOUND;
      } else if (mode == Mode::kList) {
        result.out = std::move(parts.list);
      } else if (!write_icon_files(parts.icons, icon_dir, fs, &result.error)) {
        // The data file was sound and came apart; only the writing failed, hence 2 and not 1.
        result.exit_code = DUMP_EXIT_TROUBLE;
      }
      break;
    }
  }
  return result;
}

}  // namespace kva2zeb
