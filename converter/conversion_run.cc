#include "conversion_run.h"

#include "app_list.h"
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

// One warning for each field of list line line_number whose value the data
// file does not hold whole, with the width it holds.
void warn_of_cut_values(std::size_t line_number, const ListEntry& entry,
                        std::vector<std::string>* diagnostics) {
  for (const ListFieldLayout& f : LIST_FIELDS) {
    const std::size_t kept = kept_length(f);
    if ((entry.cut_fields & (1u << f.field)) != 0 ||
        (entry.*f.entry_text).size() > kept) {
      diagnostics->push_back(
          std::string(APP_LIST_PATH) + ":" + std::to_string(line_number) +
          ": warning: " + list_field_name(f.field) + " cut to " +
          std::to_string(kept) + (kept == 1 ? " character" : " characters"));
    }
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
  if (args.empty()) {
    result.console = kUsageText;
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }
  RunState state;
  if (!make_icon_dir(args[0], &state.icon_dir)) {
    result.console = kIconPathTooLongText;
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }

  DosDrives drives(fs, roots);
  std::string err;
  if (!read_app_list(&drives, fs, &state.list_table, &state.unread_lines,
                     &err)) {
    result.console = kListNotOpenedText;
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_LIST_NOT_OPENED;
    return result;
  }

  for (std::size_t i = 0; i < state.list_table.size() && i < MAX_DATA_RECORDS;
       ++i) {
    const ListEntry& entry = state.list_table[i];
    // An entry without a name ends the list, as an empty line does.
    if (entry.name.empty()) break;
    result.console += progress_line(i, entry);
    warn_of_cut_values(i + 1, entry, &result.diagnostics);
    DataRecord record = record_from(entry);
    load_icon(&record, state.icon_dir, &drives, fs);
    state.header.slots.push_back(std::move(record));
  }

  if (!write_data_file(state.header, &drives, fs, &err)) {
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_NOT_CONVERTED;
  }
  return result;
}

}  // namespace kva2zeb
