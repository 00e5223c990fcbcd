#include "conversion_run.h"

#include <algorithm>

#include "app_list.h"
#include "code_page_437.h"
#include "data_file.h"
#include "icon_loader.h"

namespace kva2zeb {

namespace {

constexpr const char* kUsageText = "\a\nUSAGE: KVA2ZEB <icon path>\n";
constexpr const char* kListNotOpenedText =
    "\a\nInvalid directory or filename of the specified .LST file.\n\n";
constexpr const char* kIconPathTooLongText =
    "\a\nThe icon path is too long: at most 99 characters with its final "
    "backslash.\n";

constexpr const char* kHelpText =
    "usage: kva2zeb ICON_PATH\n"
    "       kva2zeb --help | --version\n"
    "\n"
    "Converts the application list c:\\_dat\\dosapp.lst into the manager data\n"
    "file c:\\_dat\\dosmgr.dat, taking each application's icon from the DOS\n"
    "directory ICON_PATH, such as C:\\ICONS (quote it for the shell).\n"
    "\n"
    "KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z name the host directory or the FAT\n"
    "disk image of each DOS drive; C: is the current directory unless\n"
    "KVA2ZEB_DRIVE_C is set. KVA2ZEB_DRIVE_C_PARTITION=N, and so on, chooses\n"
    "the partition of an image other than its first FAT one.\n"
    "\n"
    "Exit codes: 0 the data file was written; 99 the list could not be read;\n"
    "255 no ICON_PATH, or the data file could not be written (an old one is\n"
    "left as it was).\n";

constexpr std::size_t kProgressNameColumns = 16;
constexpr const char* kProgressTrailer = "       ";

// The first character of a flag field, or 0 for an empty one.
std::uint8_t flag_byte(const std::string& flag) {
  return flag.empty() ? 0 : static_cast<std::uint8_t>(flag[0]);
}

DataRecord record_from(const ListEntry& entry) {
  DataRecord record;
  for (const ListFieldLayout& f : LIST_FIELDS) {
    if (f.record_text != nullptr) {
      record.*f.record_text =
          (entry.*f.entry_text).substr(0, f.record_size - 1);
    }
  }
  record.flag1 = flag_byte(entry.flag1);
  record.flag2 = flag_byte(entry.flag2);
  record.flag3 = flag_byte(entry.flag3);
  return record;
}

// A warning about line line_number of the list.
std::string list_warning(std::size_t line_number, const std::string& text) {
  return std::string(APP_LIST_PATH) + ":" + std::to_string(line_number) +
         ": warning: " + text;
}

// "1 entry" or "n entries"; is_or_are gives the verb that goes with it.
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}
const char* is_or_are(std::size_t n) { return n == 1 ? " is" : " are"; }

// One warning for each field of list line line_number whose value the data
// file does not hold whole, with the width it holds.
void warn_of_cut_values(std::size_t line_number, const ListEntry& entry,
                        std::vector<std::string>* diagnostics) {
  for (const ListFieldLayout& f : LIST_FIELDS) {
    const std::size_t kept = kept_length(f);
    if ((entry.cut_fields & (1u << f.field)) != 0 ||
        (entry.*f.entry_text).size() > kept) {
      diagnostics->push_back(list_warning(
          line_number, std::string(list_field_name(f.field)) + " cut to " +
                           counted(kept, "character", "characters")));
    }
  }
}

// Where the icons will be looked for, and why none may be found: one warning
// for the whole run rather than one per record. False when the directory
// is not there to look in.
bool check_icon_dir(const std::string& icon_dir, DosDrives* drives,
                    std::vector<std::string>* diagnostics) {
  const std::string search = icon_search_dir(icon_dir);
  const std::string given = icon_dir.substr(
      std::min(icon_dir.find_first_not_of(' '), icon_dir.size()));
  if (search != given) {
    diagnostics->push_back("warning: the icon path " + given +
                           " is longer than icon look-ups use; icons are "
                           "looked for in " + search);
  }
  std::string where, err;
  FileInfo info;
  switch (drives->find(search, &info, &where, &err)) {
    case Lookup::kFound:
      if (info.kind == FileInfo::Kind::kDirectory) return true;
      err = dos_path_error(search, where + " is not a directory");
      break;
    case Lookup::kMissing:
      err = dos_path_error(search, where + " does not exist");
      break;
    case Lookup::kFailed:
      break;
  }
  diagnostics->push_back("warning: icon directory " + err +
                         "; no record gets an icon");
  return false;
}

// Warnings for the list lines that the data file does not get although they
// hold entries: those after the converted entries, and those after the empty
// line that ends the list.
void warn_of_unconverted(std::size_t converted,
                         const std::vector<ListEntry>& list_table,
                         const UnreadLines& unread,
                         std::vector<std::string>* diagnostics) {
  const std::size_t left =
      list_table.size() - converted + unread.past_entry_limit;
  if (converted < list_table.size() && converted < MAX_DATA_RECORDS) {
    std::string text = "conversion stops at this entry without a name";
    if (left > 1) {
      text += "; " + counted(left - 1, "entry", "entries") + " after it" +
              is_or_are(left - 1) + " not converted";
    }
    diagnostics->push_back(list_warning(converted + 1, text));
  } else if (left > 0) {
    diagnostics->push_back(list_warning(
        converted + 1, counted(left, "entry", "entries") + " after the " +
                           std::to_string(MAX_DATA_RECORDS) + "th" +
                           is_or_are(left) + " not converted"));
  }
  if (unread.after_empty_line > 0) {
    diagnostics->push_back(list_warning(
        unread.empty_line,
        "empty line ends the list; " +
            counted(unread.after_empty_line, "line", "lines") + " after it" +
            is_or_are(unread.after_empty_line) + " not read"));
  }
}

}  // namespace

bool make_icon_dir(const std::string& icon_path, std::string* icon_dir) {
  std::string dir = icon_path;
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  if (dir.size() >= ICON_DIR_SIZE) return false;
  *icon_dir = std::move(dir);
  return true;
}

std::string progress_line(std::size_t i, const ListEntry& entry) {
  std::string line = "\nConverting..." + std::to_string(i) + " > ";
  if (entry.name.size() < kProgressNameColumns) {
    line.append(kProgressNameColumns - entry.name.size(), ' ');
  }
  line += entry.name + ", " + entry.path + kProgressTrailer;
  return line;
}

RunResult run_conversion(const std::vector<std::string>& args, FileSystem* fs,
                         const DriveRoots& roots) {
  RunResult result;
  // Only as the sole argument: anything else names the icon directory.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    result.console = args[0] == "--help"
                         ? kHelpText
                         : std::string("kva2zeb ") + KVA2ZEB_VERSION + "\n";
    return result;
  }
  if (args.empty()) {
    result.console = kUsageText;
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }
  RunState state;
  // The icon path is DOS text; a host that names files in Unicode gives it
  // in UTF-8.
  const std::string icon_path =
      fs->unicode_names() ? utf8_to_cp437(args[0]) : args[0];
  if (!make_icon_dir(icon_path, &state.icon_dir)) {
    result.console = kIconPathTooLongText;
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }

  DosDrives drives(fs, roots);
  std::string err;
  if (!read_app_list(&drives, &state.list_table, &state.unread_lines,
                     &err)) {
    result.console = kListNotOpenedText;
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_LIST_NOT_OPENED;
    return result;
  }

  const bool icon_dir_usable =
      check_icon_dir(state.icon_dir, &drives, &result.diagnostics);
  std::size_t i = 0;
  for (; i < state.list_table.size() && i < MAX_DATA_RECORDS; ++i) {
    const ListEntry& entry = state.list_table[i];
    if (entry.cut_at_nul) {
      result.diagnostics.push_back(list_warning(
          i + 1, "the rest of the line after a NUL byte is ignored"));
    }
    // An entry without a name ends the list, as an empty line does.
    if (entry.name.empty()) break;
    result.console += progress_line(i, entry);
    warn_of_cut_values(i + 1, entry, &result.diagnostics);
    DataRecord record = record_from(entry);
    if (icon_dir_usable &&
        !load_icon(&record, state.icon_dir, &drives, &err)) {
      result.diagnostics.push_back("warning: " + err +
                                   "; the record has no whole icon");
    }
    state.header.slots.push_back(std::move(record));
  }
  warn_of_unconverted(i, state.list_table, state.unread_lines,
                      &result.diagnostics);

  if (!write_data_file(state.header, &drives, &err)) {
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_NOT_CONVERTED;
  }
  return result;
}

}  // namespace kva2zeb
