#include "zebdump_run.h"

#include "dump.h"

namespace kva2zeb {

namespace {

constexpr const char* kUsage =
    "usage: zebdump [--json | --list | --icons DIR] [FILE]";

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
  Mode mode = Mode::kTable;
  bool mode_given = false;
  std::string icon_dir;
  std::string path;
  bool path_given = false;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && (arg == "--help" || arg == "-h")) {
      DumpResult result;
      result.out = std::string(kUsage) + "\n";
      return result;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--json" || arg == "--list" ||
                                 arg == "--icons")) {
      if (mode_given) return usage_error("only one of --json, --list, --icons");
      mode_given = true;
      mode = arg == "--json" ? Mode::kJson
             : arg == "--list" ? Mode::kList
                               : Mode::kIcons;
      if (mode == Mode::kIcons) {
        if (++i == args.size()) return usage_error("--icons needs a DIR");
        icon_dir = args[i];
      }
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (path_given) {
      return usage_error("more than one FILE");
    } else {
      path = arg;
      path_given = true;
    }
  }

  DumpResult result;
  result.exit_code = DUMP_EXIT_TROUBLE;
  if (!path_given) {
    DosDrives drives(fs, roots);
    if (!drives.host_path(DATA_FILE_PATH, &path, &result.error)) return result;
  }
  DumpedFile file;
  switch (load_data_file(path, fs, &file, &result.error)) {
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
        result.exit_code = DUMP_EXIT_UNSOUND;
      } else if (mode == Mode::kList) {
        result.out = std::move(parts.list);
      } else if (!write_icon_files(parts.icons, icon_dir, fs, &result.error)) {
        result.exit_code = DUMP_EXIT_TROUBLE;
      }
      break;
    }
  }
  return result;
}

}  // namespace kva2zeb
