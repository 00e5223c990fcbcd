#include "run/conversion_run.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "dos/code_page_437.h"
#include "dos/dos_names.h"
#include "host/host_console.h"
#include "run/command_line.h"
#include "run/app_list.h"
#include "run/data_file.h"
#include "run/directory_suggestion.h"
#include "run/icon_loader.h"
#include "run/run_report.h"

namespace kva2zeb {

namespace {

constexpr const char* kUsageText = "\a\nUSAGE: KVA2ZEB <icon path>\n";
constexpr const char* kListNotOpenedText =
    "\a\nInvalid directory or filename of the specified .LST file.\n\n";

std::string icon_path_too_long_text() {
  return "\a\nThe icon path is too long: at most " +
         std::to_string(ICON_DIR_SIZE - 1) +
         " characters with its final backslash.\n";
}

std::string help_text() {
  return std::string(
             "usage: kva2zeb [-v] [-n] [--dosbox-conf FILE]... [--] "
             "ICON_PATH\n"
             "       kva2zeb -h | -? | /? | --help\n"
             "       kva2zeb -V | --version\n"
             "\n"
             "Converts the application list ") +
         APP_LIST_PATH + " into the manager data\nfile " + DATA_FILE_PATH +
         ", taking each application's icon from the DOS\n"
         "directory ICON_PATH, such as C:\\ICONS or D:\\.\n" +
         SHELL_QUOTING_HELP + "\n\n" + option_help(Program::kKva2zeb, true) +
         "\n"
         "The icon directory must exist; to convert without icons, name an "
         "empty\n"
         "one. An argument that begins with - is an option, and so is /?; "
         "other\n"
         "options are refused. After -- every argument is a path, so\n"
         "kva2zeb -- -ICONS takes its icons from the directory -ICONS.\n"
         "\n"
         "KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z name the host directory or the "
         "FAT\n"
         "disk image of each DOS drive; C: is the current directory unless\n"
         "KVA2ZEB_DRIVE_C is set. KVA2ZEB_DRIVE_C_PARTITION=N, and so on, "
         "chooses\n"
         "the partition of an image other than its first FAT one.\n"
         "\n"
         "--dosbox-conf FILE (or --dosbox-conf=FILE, or "
         "KVA2ZEB_DOSBOX_CONF=FILE)\n"
         "takes the drives from the mount and imgmount lines of the "
         "[autoexec]\n"
         "section of DOSBox's configuration file, which dosbox -printconf "
         "shows.\n"
         "Several files, given so or separated in the variable as in PATH, "
         "run\n"
         "one after the other, as dosbox -conf A -conf B runs them.\n"
         "A KVA2ZEB_DRIVE_X variable still decides drive X; any other drive "
         "is\n"
         "what FILE mounts, and C: is then no longer the current directory.\n"
         "\n"
         "Exit codes: " +
         std::to_string(EXIT_DONE) + " the data file was written; " +
         std::to_string(EXIT_LIST_NOT_OPENED) +
         " the list could not be read;\n" +
         std::to_string(EXIT_NOT_CONVERTED) +
         " no ICON_PATH, an unknown option, a configuration file that cannot\n"
         "be read, an icon directory that is not there, or the data file "
         "could\n"
         "not be written (an old one is left as it was).\n";
}

constexpr const char* kHelpPointer = "kva2zeb --help says how to use it";

// What the command line asks for. Options are read wherever they stand
// before "--", so that a mistyped option never converts.
struct CommandLine {
  enum class Action { kConvert, kUsage, kHelp, kVersion, kRefused };
  Action action = Action::kUsage;
  std::string icon_path;
  // The files that --dosbox-conf names, in the order given.
  std::vector<std::string> dosbox_confs;
  std::string refusal;  // why, for kRefused: the first bad option
  bool verbose = false;
  bool dry_run = false;
  std::vector<std::string> ignored;  // the paths after the first
};

CommandLine read_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_end = false;
  bool have_icon_path = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    // A DOS path cannot hold '?', so "/?" is no path on any host.
    const bool is_option =
        !options_end && ((!arg.empty() && arg[0] == '-') || arg == SLASH_HELP);
    if (!is_option) {
      if (have_icon_path) line.ignored.push_back(arg);
      if (!have_icon_path) line.icon_path = arg;
      have_icon_path = true;
      continue;
    }
    std::string value;
    const Option* option = take_option(Program::kKva2zeb, args, &at, &value);
    if (option == nullptr) {
      if (line.refusal.empty()) line.refusal = "unknown option " + arg;
      continue;
    }
    switch (option->name) {
      case OptionName::kOptionsEnd:
        options_end = true;
        break;
      case OptionName::kHelp:
        if (line.action != CommandLine::Action::kVersion) {
          line.action = CommandLine::Action::kHelp;
        }
        break;
      case OptionName::kVersion:
        if (line.action != CommandLine::Action::kHelp) {
          line.action = CommandLine::Action::kVersion;
        }
        break;
      case OptionName::kVerbose:
        line.verbose = true;
        break;
      case OptionName::kDryRun:
        line.dry_run = true;
        break;
      case OptionName::kDosboxConf:
        if (value.empty() && line.refusal.empty()) {
          line.refusal = std::string(DOSBOX_CONF_OPTION) + " needs a FILE";
        }
        line.dosbox_confs.push_back(value);
        break;
      default:  // zebdump's, which take_option does not give
        break;
    }
  }
  if (line.action == CommandLine::Action::kUsage) {
    line.action = !line.refusal.empty() ? CommandLine::Action::kRefused
                  : have_icon_path      ? CommandLine::Action::kConvert
                                        : CommandLine::Action::kUsage;
  }
  return line;
}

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
      (record.*f.record_text).assign(entry.*f.entry_text, 0, f.record_size - 1);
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

// The warning for the paths after the icon path, which are ignored: most
// often the rest of a path with blanks that was not quoted.
std::string ignored_paths_warning(const CommandLine& line) {
  std::string ignored;
  std::string whole = line.icon_path;
  for (const std::string& path : line.ignored) {
    ignored += (ignored.empty() ? "" : " ") + path;
    whole += " " + path;
  }
  const bool one = line.ignored.size() == 1;
  return std::string("warning: ") + (one ? "the argument " : "the arguments ") +
         ignored + " after the icon path " + (one ? "is" : "are") +
         " ignored; a path with blanks is written in quotes: kva2zeb " +
         quoted_for_shell(whole);
}

// The verb that goes with counted(n, ...).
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

// One warning for a list without the UTF-8 mark that was saved as UTF-8
// all the same, at its first line that shows it: the menu reads code page
// 437, and the bytes go into the data file as they stand.
void warn_of_utf8(const std::vector<ListEntry>& list_table,
                  std::vector<std::string>* diagnostics) {
  for (std::size_t i = 0; i < list_table.size(); ++i) {
    for (const ListFieldLayout& f : LIST_FIELDS) {
      if (holds_utf8_sequence(list_table[i].*f.entry_text)) {
        diagnostics->push_back(list_warning(
            i + 1,
            "the line holds UTF-8 text; DOS reads the list as code page 437, "
            "and its bytes are converted as they stand"));
        return;
      }
    }
  }
}

// Why a list marked as UTF-8 cannot be converted, where it cannot: a
// character that code page 437 lacks, or bytes that are no UTF-8.
std::string utf8_list_refusal(const ListEncoding& encoding) {
  std::string what;
  if (encoding.no_utf8) {
    what = "the list begins with the UTF-8 byte order mark, but holds bytes "
           "that are no UTF-8 (";
    const char* const hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < encoding.bad_text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(encoding.bad_text[i]);
      what += std::string(i == 0 ? "" : " ") + "0x" + hex[byte >> 4] +
              hex[byte & 0xF];
    }
    what += "); save it as UTF-8 again, or as code page 437 without the mark";
  } else {
    what = "the list is UTF-8, and code page 437, which DOS shows it in, has "
           "no \"" +
           encoding.bad_text +
           "\"; write the line without it, or save the list as code page 437";
  }
  return std::string(APP_LIST_PATH) + ":" +
         std::to_string(encoding.bad_line) + ": " + what;
}

// Whether the icons can be looked for where the icon path says. A path
// that names no directory is refused rather than converted, so that a typo
// never replaces a data file full of icons with one without; *err then says
// why and what to do.
bool check_icon_dir(const std::string& icon_path, const std::string& icon_dir,
                    const DriveRoots& roots, FileSystem* fs, DosDrives* drives,
                    std::vector<std::string>* diagnostics, std::string* err) {
  const std::string search = icon_search_dir(icon_dir);
  const std::string given = icon_dir.substr(
      std::min(icon_dir.find_first_not_of(' '), icon_dir.size()));
  if (search != given) {
    diagnostics->push_back("warning: the icon path " + given +
                           " is longer than icon look-ups use; icons are "
                           "looked for in " +
                           search);
  }
  std::string shown_as;
  FileInfo info;
  switch (drives->find(search, &info, &shown_as, err)) {
    case Lookup::kFound:
      if (info.kind == FileInfo::Kind::kDirectory) return true;
      *err = dos_path_error(search, shown_as + " is not a directory");
      break;
    case Lookup::kMissing: {
      *err = dos_path_error(search, shown_as + " does not exist");
      const std::string close = close_directory(search, drives);
      if (!close.empty()) *err += "; did you mean " + close + "?";
      break;
    }
    case Lookup::kFailed:
      break;
  }
  *err = "icon directory " + *err;

  // DOS names never hold '"', and a name in single quotes is seldom meant.
  const bool quoted = icon_path.find('"') != std::string::npos ||
                      (icon_path.size() >= 2 && icon_path.front() == '\'' &&
                       icon_path.back() == '\'');
  if (quoted) {
    std::string unquoted;
    for (char c : icon_path) {
      if (c != '"') unquoted += c;
    }
    if (unquoted.size() >= 2 && unquoted.front() == '\'' &&
        unquoted.back() == '\'') {
      unquoted = unquoted.substr(1, unquoted.size() - 2);
    }
    while (!unquoted.empty() && unquoted.back() == ' ') unquoted.pop_back();
    std::string suggested;
    if (!make_icon_dir(unquoted, &suggested)) suggested = unquoted;
    *err += "; the shell passed its quotes on as part of the path: " +
            shell_quoting_advice("kva2zeb", suggested);
  }
  // A POSIX shell makes C:TOOLSICONS of C:\TOOLS\ICONS.
  if (!quoted && icon_path.size() > 2 && icon_path[1] == ':' &&
      icon_path.find_first_of("\\/") == std::string::npos) {
    *err += "; if the shell took the backslashes out of " + icon_path + ", " +
            BACKSLASHES_TAKEN_ADVICE;
  }
  const char drive = drive_letter_of(search);
  if (drive != '\0' && roots[static_cast<std::size_t>(drive - 'A')].empty()) {
    const std::string mount = roots.dosbox_confs.empty()
                                  ? std::string()
                                  : std::string("mount drive ") + drive +
                                        ": in " + roots.dosbox_confs.back() +
                                        " or ";
    *err += "; " + mount + "set " + drive_variable(drive) +
            " to the host directory or disk image that is drive " + drive +
            ":, or, to convert without icons, name an empty directory";
  } else {
    if (drive != '\0') {
      const std::string problem = drive_root_problem(roots, drive, fs);
      if (!problem.empty()) {
        *err += "; " + drive_root_text(roots, drive) + problem;
      }
    }
    *err += "; to convert without icons, name an empty directory";
  }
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

void append_progress_line(std::size_t i, const ListEntry& entry,
                          std::string* console) {
  constexpr std::string_view kStart = "\nConverting...";
  char number[std::numeric_limits<std::size_t>::digits10 + 1];
  const std::size_t digits = static_cast<std::size_t>(
      std::to_chars(number, number + sizeof number, i).ptr - number);
  const std::size_t padding = entry.name.size() < kProgressNameColumns
                                  ? kProgressNameColumns - entry.name.size()
                                  : 0;
  *console += kStart;
  console->append(number, digits);
  *console += " > ";
  console->append(padding, ' ');
  *console += entry.name;
  *console += ", ";
  *console += entry.path;
  *console += kProgressTrailer;
}

RunResult run_conversion(const std::vector<std::string>& args, HostSeams host,
                         const Environment& env, RunOutput* live) {
  FileSystem* const fs = host.files;
  RunResult result;
  const CommandLine command_line = read_command_line(args);
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      result.console = help_text();
      return result;
    case CommandLine::Action::kVersion:
      result.console = version_text("kva2zeb");
      return result;
    case CommandLine::Action::kUsage:
      result.console = kUsageText;
      result.diagnostics.push_back(std::string("no icon path given; ") +
                                   kHelpPointer);
      result.exit_code = EXIT_NOT_CONVERTED;
      return result;
    case CommandLine::Action::kRefused:
      result.diagnostics.push_back(command_line.refusal + "; " + kHelpPointer);
      result.exit_code = EXIT_NOT_CONVERTED;
      return result;
    case CommandLine::Action::kConvert:
      break;
  }
  if (!command_line.ignored.empty()) {
    result.diagnostics.push_back(ignored_paths_warning(command_line));
  }
  DriveRoots roots;
  std::string err;
  if (!drive_roots_from_environment(env, host, command_line.dosbox_confs,
                                    &roots, &result.diagnostics, &err)) {
    result.diagnostics.push_back(
        err + "; " + DOSBOX_CONF_OPTION + " and " + DOSBOX_CONF_VARIABLE +
        " name the DOSBox configuration file, which dosbox -printconf shows");
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }
  // The icon directory, always ending in a backslash.
  std::string icon_dir;
  // The icon path is DOS text; a host that names files in Unicode gives it
  // in UTF-8.
  const std::string icon_path = fs->unicode_names()
                                    ? utf8_to_cp437(command_line.icon_path)
                                    : command_line.icon_path;
  if (!make_icon_dir(icon_path, &icon_dir)) {
    result.console = icon_path_too_long_text();
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }

  DosDrives drives(host, roots);
  std::vector<ListEntry> list_table;  // the lines read, in list order
  UnreadLines unread_lines;
  bool list_missing = false;
  ListEncoding encoding;
  if (!read_app_list(&drives, &list_table, &unread_lines, &err,
                     &list_missing, &encoding)) {
    result.console = kListNotOpenedText;
    // A list that is not there is most often on another drive C: than the
    // one the user meant.
    if (list_missing) {
      err += "; " + drive_root_text(roots, 'C') +
             drive_root_problem(roots, 'C', fs) +
             "; to use another directory or disk image as drive C:, set " +
             drive_variable('C');
    }
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_LIST_NOT_OPENED;
    return result;
  }
  if (!check_icon_dir(icon_path, icon_dir, roots, fs, &drives,
                      &result.diagnostics, &err)) {
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }
  if (encoding.bad_line != 0) {
    result.diagnostics.push_back(utf8_list_refusal(encoding));
    result.exit_code = EXIT_NOT_CONVERTED;
    return result;
  }
  if (!encoding.utf8) warn_of_utf8(list_table, &result.diagnostics);

  DataFile data;
  data.records.reserve(
      std::min<std::size_t>(list_table.size(), MAX_DATA_RECORDS));
  // Progress goes to *progress: the console text, or with a live console a
  // line at a time.
  const bool live_console = live != nullptr && live->live_console();
  std::string line;
  std::string* const progress = live_console ? &line : &result.console;
  const auto send_live = [&] {
    if (live == nullptr) return;
    if (live_console && !line.empty()) {
      live->write_console(line);
      line.clear();
    }
    if (!result.diagnostics.empty()) {
      live->write_diagnostics(result.diagnostics);
      result.diagnostics.clear();
    }
  };
  IconLoader icons(icon_dir, &drives);
  IconTally tally;
  std::size_t i = 0;
  for (; i < list_table.size() && i < MAX_DATA_RECORDS; ++i) {
    const ListEntry& entry = list_table[i];
    if (entry.cut_at_nul) {
      result.diagnostics.push_back(list_warning(
          i + 1, "the rest of the line after a NUL byte is ignored"));
    }
    // An entry without a name ends the list, as an empty line does.
    if (entry.name.empty()) break;
    append_progress_line(i, entry, progress);
    warn_of_cut_values(i + 1, entry, &result.diagnostics);
    DataRecord record = record_from(entry);
    IconOutcome outcome;
    if (!icons.load(&record, &err, &outcome)) {
      result.diagnostics.push_back("warning: " + err +
                                   "; the record has no whole icon");
    }
    tally.add(outcome);
    if (command_line.verbose) {
      result.diagnostics.push_back(
          icon_report(i, record, outcome, icons.dos_path(), err, &drives));
    }
    data.records.push_back(std::move(record));
    send_live();
  }
  warn_of_unconverted(i, list_table, unread_lines,
                      &result.diagnostics);
  if (list_table.empty()) {
    result.diagnostics.push_back(
        std::string(APP_LIST_PATH) +
        ": warning: the list holds no entries; the data file will have no "
        "records");
  }

  std::string not_checked;
  if (command_line.dry_run
          ? !check_data_file_write(data, &drives, &not_checked, &err)
          : !write_data_file(data, &drives, &err)) {
    result.diagnostics.push_back(err);
    result.exit_code = EXIT_NOT_CONVERTED;
  } else {
    if (command_line.verbose) {
      result.diagnostics.push_back(
          (command_line.dry_run ? "would write " : "wrote ") +
          shown_dos_path(DATA_FILE_PATH) +
          host_path_note(DATA_FILE_PATH, &drives) + ": " +
          counted(tally.records, "record", "records") + ", " +
          counted(tally.found, "icon", "icons"));
    }
    if (command_line.dry_run) {
      result.diagnostics.push_back(
          "dry run: " + shown_dos_path(DATA_FILE_PATH) + " not replaced" +
          (not_checked.empty() ? "" : "; not checked: " + not_checked));
    }
    const std::string summary = icon_summary(tally, command_line.verbose);
    if (!summary.empty()) result.diagnostics.push_back(summary);
  }
  // The prompt then starts on a line of its own.
  if (live_console && tally.records > 0) line += '\n';
  send_live();
  return result;
}

}  // namespace kva2zeb
