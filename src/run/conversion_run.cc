#include "run/conversion_run.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "dos/code_page_437.h"
#include "dos/drive_letter.h"
#include "formats/app_list.h"
#include "formats/data_file.h"
#include "host/shell.h"
#include "run/command_line.h"
#include "run/directory_suggestion.h"
#include "run/icon_loader.h"
#include "run/manager_files.h"
#include "run/run_report.h"

namespace kva2zeb {

namespace {

constexpr const char* kUsageText = "\a\nUSAGE: KVA2ZEB <icon path>\n";
constexpr const char* kListNotOpenedText =
    "\a\nInvalid directory or filename of the specified .LST file.\n\n";

// The icon directory's longest DOS path, its final backslash counted.
constexpr std::size_t kLongestIconDir = ICON_DIR_SIZE - 1;

std::string icon_path_too_long_text() {
  return "\a\nThe icon path is too long: at most " +
         std::to_string(kLongestIconDir) +
         " characters with its final backslash.\n";
}

// The manual lists each exit code's causes, which the help only sums up:
// the manual page, and in the Windows zip its text beside the program.
const char* manual_name(Shell shell) {
  return shell == Shell::kCmd ? "kva2zeb.txt, beside kva2zeb.exe,"
                              : "man kva2zeb";
}

std::string help_text(Shell shell) {
  return usage_text(Program::kKva2zeb, "ICON_PATH") + "\n" +
         "Converts the application list " + kAppListPath +
         " into the manager data\nfile " + kDataFilePath +
         R"(, taking each application's icon from the DOS
directory ICON_PATH, such as C:\ICONS or D:\.
)" + shell_quoting_help(shell) +
         "\n\n" + option_help(Program::kKva2zeb, true) + R"(
The icon directory must exist; to convert without icons, name an empty
one. An argument that begins with - is an option, and so is /?; other
options are refused. Short options go together (-nv), and a long one
may be shortened while no other begins so (--dry). After -- every
argument is a path, so kva2zeb -- -ICONS takes its icons from the
directory -ICONS.

-d LETTER=PATH, or --drive LETTER=PATH, names the host directory or the
FAT disk image of a DOS drive, as -d D=disk.img names D:, and so do the
variables KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z; C: is the current
directory unless -d C= or KVA2ZEB_DRIVE_C names another. --partition
LETTER=N, or KVA2ZEB_DRIVE_C_PARTITION=N and so on, chooses the
partition of an image other than its first FAT one. An option wins over
its variable, and a drive that -d names takes nothing from its
variables.

--dosbox-conf FILE (or --dosbox-conf=FILE, or KVA2ZEB_DOSBOX_CONF=FILE)
takes the drives from the mount and imgmount lines of the [autoexec]
section of DOSBox's configuration file, which dosbox -printconf shows.
Several files, given so or separated in the variable as in PATH, run
one after the other, as dosbox -conf A -conf B runs them.
-d X or a KVA2ZEB_DRIVE_X variable still decides drive X; any other drive
is what FILE mounts, and C: is then no longer the current directory.

Exit codes: )" +
         std::to_string(kExitDone) + " done; " +
         std::to_string(kExitListNotOpened) + " the list could not be read; " +
         std::to_string(kExitNotConverted) + R"( any other failure.
A failure leaves the data file as it was.
EXIT STATUS in )" +
         manual_name(shell) + " says when each is given.\n";
}

// What the command line asks for. Options are read wherever they stand
// before "--", so that a mistyped option never converts.
struct CommandLine {
  enum class Action { kConvert, kUsage, kHelp, kVersion, kRefused };
  Action action = Action::kUsage;
  std::string icon_path;
  DriveOptions drives;
  // Why, for kRefused: the first mistake, and what to do instead where
  // there is more to say than the help.
  std::string refusal;
  std::string refusal_next_step;
  bool verbose = false;
  bool dry_run = false;
  std::vector<std::string> ignored;  // the paths after the first
};

CommandLine read_command_line(const std::vector<std::string>& args) {
  // A DOS path cannot hold '?', so "/?" is no path on any host.
  Arguments read = read_arguments(Program::kKva2zeb, args, true);
  CommandLine line;
  bool have_icon_path = false;
  for (const Argument& arg : read.read) {
    switch (arg.kind) {
      case Argument::Kind::kOperand:
        if (have_icon_path) line.ignored.push_back(arg.text);
        if (!have_icon_path) line.icon_path = arg.text;
        have_icon_path = true;
        break;
      case Argument::Kind::kRefused:
        if (line.refusal.empty()) {
          line.refusal = arg.text;
          line.refusal_next_step = arg.next_step;
        }
        break;
      case Argument::Kind::kOption:
        line.verbose = line.verbose || arg.option->name == OptionName::kVerbose;
        line.dry_run = line.dry_run || arg.option->name == OptionName::kDryRun;
        break;
    }
  }
  line.drives = std::move(read.drives);
  if (read.answer != nullptr) {
    line.action = read.answer->name == OptionName::kHelp
                      ? CommandLine::Action::kHelp
                      : CommandLine::Action::kVersion;
  } else {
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
  for (const ListFieldLayout& f : kListFields) {
    if (f.record_text != nullptr) {
      (record.*f.record_text).assign(entry.*f.entry_text, 0, f.record_size - 1);
    }
  }
  record.flag1 = flag_byte(entry.flag1);
  record.flag2 = flag_byte(entry.flag2);
  record.flag3 = flag_byte(entry.flag3);
  return record;
}

// Whether the icons can be looked for where the icon path says. A path
// that names no directory is refused rather than converted, so that a typo
// never replaces a data file full of icons with one without; *err then says
// why.
bool check_icon_dir(const std::string& icon_dir, DosDrives* drives,
                    std::vector<std::string>* diagnostics, std::string* err) {
  const std::string search = icon_search_dir(icon_dir);
  const std::string given = icon_dir.substr(
      std::min(icon_dir.find_first_not_of(' '), icon_dir.size()));
  if (search != given) {
    diagnostics->push_back(icon_path_cut_warning(given, search));
  }
  std::string shown_as;
  FileInfo info;
  switch (drives->find(search, &info, &shown_as, err)) {
    case Lookup::kFound:
      if (info.kind == FileInfo::Kind::kDirectory) return true;
      *err = icon_dir_not_a_directory(search, shown_as);
      return false;
    case Lookup::kMissing:
      *err =
          missing_icon_dir(search, shown_as, close_directory(search, drives));
      return false;
    case Lookup::kFailed:
      break;
  }
  *err = kIconDirectory + *err;
  return false;
}

}  // namespace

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

namespace {

// One conversion, from the command line that asks for it to the data
// file, as its phases: the drives, the icon path, the list, the icon
// directory, the list's text, the records and the write. A phase that ends
// the run says why through fail.
class Conversion {
 public:
  Conversion(const CommandLine& line, const Host& host, RunOutput* live)
      : line_(line),
        host_(host),
        live_(live),
        live_console_(live != nullptr && live->live_console()) {}

  RunResult run() {
    if (!line_.ignored.empty()) {
      result_.diagnostics.push_back(
          ignored_paths_warning(line_.icon_path, line_.ignored, host_.shell));
    }
    if (!take_drives() || !take_icon_dir()) return std::move(result_);
    send_live();  // what the drives are, before the list is read
    DosDrives drives(host_, roots_);
    if (!check_spellings(&drives, "", kAppListPath) ||
        !check_spellings(&drives, "", kDataFilePath) || !read_list(&drives) ||
        !check_icons(&drives) || !check_list_text()) {
      return std::move(result_);
    }
    convert_records(&drives);
    write(&drives);
    // The prompt then starts on a line of its own.
    if (live_console_ && tally_.records > 0) live_line_ += '\n';
    send_live();
    return std::move(result_);
  }

 private:
  // Ends the run with exit_code. console is what it prints for that, and
  // diagnostic the line that says why; either may be empty.
  bool fail(int exit_code, const std::string& console, std::string diagnostic) {
    result_.console += console;
    if (!diagnostic.empty()) {
      result_.diagnostics.push_back(std::move(diagnostic));
    }
    result_.exit_code = exit_code;
    return false;
  }

  bool take_drives() {
    std::string err;
    if (drive_roots_from_environment(host_, line_.drives, &roots_,
                                     &result_.diagnostics, &err)) {
      return check_drives();
    }
    return fail(kExitNotConverted, "", dosbox_conf_refusal(err));
  }

  // Refuses a --partition of a drive that is no image; with -v, says what
  // stands for each drive.
  bool check_drives() {
    std::string err;
    if (!check_partition_options(roots_, host_.files, &err)) {
      return fail(kExitNotConverted, "", err);
    }
    if (line_.verbose) {
      for (std::string& report : drive_roots_report(roots_)) {
        result_.diagnostics.push_back(std::move(report));
      }
    }
    return true;
  }

  bool take_icon_dir() {
    // The icon path is DOS text; a host that names files in Unicode gives
    // it in UTF-8.
    icon_path_ = host_.files->unicode_names() ? utf8_to_cp437(line_.icon_path)
                                              : line_.icon_path;
    if (make_icon_dir(icon_path_, &icon_dir_)) return true;
    return fail(kExitNotConverted, icon_path_too_long_text(),
                icon_path_too_long(icon_path_));
  }

  bool read_list(DosDrives* drives) {
    std::string err;
    bool missing = false;
    if (read_app_list(drives, &list_table_, &unread_lines_, &err, &missing,
                      &encoding_)) {
      return true;
    }
    // A list that is not there is most often on another drive C: than the
    // one the user meant, or on one that stands for nothing.
    if (missing || roots_[DriveLetter('C')].path.empty()) {
      err = with_hint(err, drive_root_hint(roots_, 'C', host_.files));
    }
    return fail(kExitListNotOpened, kListNotOpenedText, err);
  }

  // A name that a host directory holds twice, in two cases, leaves it to
  // chance which of them DOS sees, and which one this run reads or
  // replaces.
  bool check_spellings(DosDrives* drives, const char* what,
                       const std::string& dos_path) {
    std::string twice;
    if (!drives->spelled_twice(dos_path, &twice)) return true;
    return fail(kExitNotConverted, "",
                spelled_twice_refusal(what, dos_path, twice));
  }

  bool check_icons(DosDrives* drives) {
    std::string err;
    const std::string search = icon_search_dir(icon_dir_);
    if (!check_icon_dir(icon_dir_, drives, &result_.diagnostics, &err)) {
      const std::string host_path =
          host_path_refusal(icon_path_, host_, roots_);
      if (!host_path.empty()) return fail(kExitNotConverted, "", host_path);
      // What to do next: how to type the path, and how to give its drive a
      // root.
      const std::string typed = shell_advice(icon_path_, host_.shell, drives);
      if (!typed.empty()) err = with_hint(err, typed);
      return fail(
          kExitNotConverted, "",
          with_drive_advice(err, drive_letter_of(search), roots_, host_.files));
    }
    // Every icon that is not spelled as the list spells it is looked for in
    // the listing: without one, each record would lose its icon.
    if (!drives->list_directory(search, nullptr, &err)) {
      return fail(
          kExitNotConverted, "",
          with_hint(kIconDirectory + err,
                    unlistable_hint(search, roots_, host_.files, drives)));
    }
    return check_spellings(drives, kIconDirectory, search);
  }

  bool check_list_text() {
    if (encoding_.bad_line != 0) {
      return fail(kExitNotConverted, "", utf8_list_refusal(encoding_));
    }
    unmarked_utf8_ =
        !encoding_.utf8 && warn_of_utf8(list_table_, &result_.diagnostics);
    return true;
  }

  void convert_records(DosDrives* drives) {
    data_.slots.reserve(
        std::min<std::size_t>(list_table_.size(), MAX_DATA_RECORDS));
    // Progress goes to the console text, or with a live console a line at
    // a time.
    std::string* const progress =
        live_console_ ? &live_line_ : &result_.console;
    IconLoader icons(icon_dir_, drives);
    std::string err;
    std::size_t i = 0;
    for (; i < list_table_.size() && i < MAX_DATA_RECORDS; ++i) {
      const ListEntry& entry = list_table_[i];
      if (entry.cut_at_nul) {
        result_.diagnostics.push_back(nul_warning(i + 1));
      }
      // An entry without a name ends the list, as an empty line does.
      if (entry.name.empty()) break;
      if (entry.name.find_first_not_of(kListWhitespace) == std::string::npos &&
          entry.flag1.empty()) {
        result_.diagnostics.push_back(blank_line_warning(i + 1));
      }
      append_progress_line(i, entry, progress);
      warn_of_cut_values(i + 1, entry, unmarked_utf8_, &result_.diagnostics);
      DataRecord record = record_from(entry);
      IconOutcome outcome;
      if (!icons.load(&record, &err, &outcome)) {
        result_.diagnostics.push_back(icon_not_loaded_warning(err));
      }
      tally_.add(outcome);
      if (line_.verbose) {
        result_.diagnostics.push_back(
            icon_report(i, record, outcome, icons.dos_path(), err, drives));
      }
      data_.slots.push_back(std::move(record));
      send_live();
    }
    warn_of_unconverted(i, list_table_, unread_lines_, &result_.diagnostics);
    if (list_table_.empty()) {
      result_.diagnostics.push_back(empty_list_warning());
    }
  }

  void write(DosDrives* drives) {
    // What was said so far goes out before a write that may wait for an
    // image, and say so meanwhile.
    send_live();
    std::string err;
    std::string not_checked;
    if (line_.dry_run
            ? !check_data_file_write(data_, drives, &not_checked, &err)
            : !write_data_file(data_, drives, &err)) {
      fail(kExitNotConverted, "", err);
      return;
    }
    if (line_.verbose) {
      result_.diagnostics.push_back(
          data_file_report(line_.dry_run, tally_, drives));
    }
    if (line_.dry_run) {
      result_.diagnostics.push_back(dry_run_report(not_checked));
    }
    const std::string summary = icon_summary(tally_, line_.verbose);
    if (!summary.empty()) result_.diagnostics.push_back(summary);
  }

  // Sends what waits to the live output, where there is one.
  void send_live() {
    if (live_ == nullptr) return;
    if (live_console_ && !live_line_.empty()) {
      live_->write_console(live_line_);
      live_line_.clear();
    }
    if (!result_.diagnostics.empty()) {
      live_->write_diagnostics(result_.diagnostics);
      result_.diagnostics.clear();
    }
  }

  const CommandLine& line_;
  const Host host_;
  RunOutput* const live_;
  const bool live_console_;
  RunResult result_;
  DriveRoots roots_;
  std::string icon_path_;  // as DOS text
  std::string icon_dir_;   // the icon path, always ending in a backslash
  std::vector<ListEntry> list_table_;  // the lines read, in list order
  UnreadLines unread_lines_;
  ListEncoding encoding_;
  bool unmarked_utf8_ = false;  // UTF-8 text without its mark
  DataFile data_;
  IconTally tally_;
  std::string live_line_;  // progress not yet sent to a live console
};

}  // namespace

RunResult run_conversion(const std::vector<std::string>& args, const Host& host,
                         RunOutput* live) {
  const CommandLine command_line = read_command_line(args);
  RunResult result;
  switch (command_line.action) {
    case CommandLine::Action::kHelp:
      result.console = help_text(host.shell);
      return result;
    case CommandLine::Action::kVersion:
      result.console = version_text("kva2zeb");
      return result;
    case CommandLine::Action::kUsage:
      result.console = kUsageText;
      result.diagnostics.push_back(no_icon_path_refusal());
      result.exit_code = kExitNotConverted;
      return result;
    case CommandLine::Action::kRefused:
      result.diagnostics.push_back(command_line_refusal(
          command_line.refusal, command_line.refusal_next_step));
      result.exit_code = kExitNotConverted;
      return result;
    case CommandLine::Action::kConvert:
      break;
  }
  return Conversion(command_line, host, live).run();
}

}  // namespace kva2zeb
