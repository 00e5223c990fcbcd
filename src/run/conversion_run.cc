#include "run/conversion_run.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "dos/code_page_437.h"
#include "dos/dos_names.h"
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
  return usage_text(Program::kKva2zeb, "ICON_PATH") +
         "\n"
         "Converts the application list " +
         kAppListPath + " into the manager data\nfile " + kDataFilePath +
         ", taking each application's icon from the DOS\n"
         "directory ICON_PATH, such as C:\\ICONS or D:\\.\n" +
         shell_quoting_help(shell) + "\n\n" + option_help(Program::kKva2zeb, true) +
         "\n"
         "The icon directory must exist; to convert without icons, name an "
         "empty\n"
         "one. An argument that begins with - is an option, and so is /?; "
         "other\n"
         "options are refused. Short options go together (-nv), and a long "
         "one\n"
         "may be shortened while no other begins so (--dry). After -- every\n"
         "argument is a path, so kva2zeb -- -ICONS takes its icons from the\n"
         "directory -ICONS.\n"
         "\n"
         "-d LETTER=PATH, or --drive LETTER=PATH, names the host directory or "
         "the\n"
         "FAT disk image of a DOS drive, as -d D=disk.img names D:, and so do "
         "the\n"
         "variables KVA2ZEB_DRIVE_A ... KVA2ZEB_DRIVE_Z; C: is the current\n"
         "directory unless -d C= or KVA2ZEB_DRIVE_C names another. "
         "--partition\n"
         "LETTER=N, or KVA2ZEB_DRIVE_C_PARTITION=N and so on, chooses the\n"
         "partition of an image other than its first FAT one. An option wins "
         "over\n"
         "its variable, and a drive that -d names takes nothing from its\n"
         "variables.\n"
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
         "-d X or a KVA2ZEB_DRIVE_X variable still decides drive X; any other "
         "drive\n"
         "is what FILE mounts, and C: is then no longer the current "
         "directory.\n"
         "\n"
         "Exit codes: " +
         std::to_string(kExitDone) + " done; " +
         std::to_string(kExitListNotOpened) +
         " the list could not be read; " + std::to_string(kExitNotConverted) +
         " any other failure.\n"
         "A failure leaves the data file as it was.\n"
         "EXIT STATUS in " +
         manual_name(shell) + " says when each is given.\n";
}

constexpr const char* kHelpPointer = "kva2zeb --help says how to use it";
constexpr const char* kIconDirectory = "icon directory ";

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

// A warning about line line_number of the list.
std::string list_warning(std::size_t line_number, const std::string& text) {
  return std::string(kAppListPath) + ":" + std::to_string(line_number) +
         ": warning: " + text;
}

// The verb that goes with counted(n, ...).
const char* is_or_are(std::size_t n) { return one_or_many(n, " is", " are"); }

// The warning for the paths after the icon path, which are ignored: most
// often the rest of a path with blanks that was not quoted.
std::string ignored_paths_warning(const CommandLine& line, Shell shell) {
  std::string ignored;
  std::string whole = line.icon_path;
  for (const std::string& path : line.ignored) {
    ignored += (ignored.empty() ? "" : " ") + path;
    whole += " " + path;
  }
  const std::size_t n = line.ignored.size();
  return with_hint(std::string("warning: ") +
                       one_or_many(n, "the argument ", "the arguments ") +
                       ignored + " after the icon path" + is_or_are(n) +
                       " ignored",
                   "a path with blanks is written in quotes: kva2zeb " +
                       quoted_for_shell(shell, whole));
}

// The whole UTF-8 characters of text, a byte that is no part of one
// counting as one.
std::size_t utf8_characters(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2 : 1;
    if (size > text.size() - i) break;  // cut inside the character
    i += size;
  }
  return characters;
}

// "cut to 17 characters", or, for a list in UTF-8 without its mark, whose
// characters may take more than one of the field's bytes, what is left in
// characters.
std::string cut_text(const std::string& value, std::size_t kept,
                     bool unmarked_utf8) {
  const std::string cut = value.substr(0, kept);
  const std::size_t characters =
      unmarked_utf8 ? utf8_characters(cut) : cut.size();
  if (characters == cut.size()) {
    return " cut to " + counted(kept, "character", "characters");
  }
  return " cut to " + counted(characters, "character", "characters") + " (" +
         std::to_string(kept) + " bytes of UTF-8)";
}

// One warning for each field of list line line_number whose value the data
// file does not hold whole, with the width it holds; and, for a line that
// fills its comma fields past their widths and gives no program path, what
// is most likely missing.
void warn_of_cut_values(std::size_t line_number, const ListEntry& entry,
                        bool unmarked_utf8,
                        std::vector<std::string>* diagnostics) {
  bool comma_field_cut = false;
  bool semicolon = false;
  for (const ListFieldLayout& f : kListFields) {
    const std::size_t kept = kept_length(f);
    const std::string& value = entry.*f.entry_text;
    if ((entry.cut_fields & (1u << f.field)) != 0 || value.size() > kept) {
      diagnostics->push_back(list_warning(
          line_number, std::string(list_field_name(f.field)) +
                           cut_text(value, kept, unmarked_utf8)));
      if (f.field < kPath) comma_field_cut = true;
    }
    if (f.field < kPath && value.find(';') != std::string::npos) {
      semicolon = true;
    }
  }
  if (comma_field_cut && entry.path.empty()) {
    diagnostics->push_back(with_hint(
        list_warning(line_number, "no program path: is a comma missing?"),
        std::string(semicolon ? "the fields are separated by commas, not "
                                "semicolons: "
                              : "a line is ") +
            "NAME,FLAG1,FLAG2,FLAG3,PATH TAIL, each flag one character"));
  }
}

// One warning for a list without the UTF-8 mark that was saved as UTF-8
// all the same, at its first line that shows it: the menu reads code page
// 437, and the bytes go into the data file as they stand. Whether there was
// one.
bool warn_of_utf8(const std::vector<ListEntry>& list_table,
                  std::vector<std::string>* diagnostics) {
  for (std::size_t i = 0; i < list_table.size(); ++i) {
    for (const ListFieldLayout& f : kListFields) {
      if (holds_utf8_sequence(list_table[i].*f.entry_text)) {
        diagnostics->push_back(with_hint(
            list_warning(i + 1,
                         "the line holds UTF-8 text, converted byte for byte"),
            "DOS reads the list as code page 437: save it as UTF-8 with its "
            "byte order mark, which kva2zeb converts, or convert it "
            "yourself: iconv -f UTF-8 -t CP437"));
        return true;
      }
    }
  }
  return false;
}

// Why a list marked as UTF-8 cannot be converted, where it cannot: a
// character that code page 437 lacks, or bytes that are no UTF-8.
std::string utf8_list_refusal(const ListEncoding& encoding) {
  constexpr const char* kSaveUtf16Again =
      "save it as UTF-16 again, or as code page 437";
  std::string what;
  std::string next_step;
  if (encoding.no_utf8 && encoding.utf16) {
    // What the UTF-16 reader gives for it: a lone surrogate's three bytes,
    // or 0xFF for an odd byte at the end.
    const std::string& bad = encoding.bad_text;
    const auto bits = [&bad](std::size_t i, unsigned mask) {
      return static_cast<unsigned>(static_cast<unsigned char>(bad[i])) & mask;
    };
    if (bad.size() == 3) {
      char unit[8];
      std::snprintf(unit, sizeof unit, "%04X",
                    bits(0, 0x0F) << 12 | bits(1, 0x3F) << 6 | bits(2, 0x3F));
      what = std::string("the list is UTF-16, but holds half of a surrogate "
                         "pair (0x") +
             unit + ")";
    } else {
      what = "the list is UTF-16, but ends in half of a character";
    }
    next_step = kSaveUtf16Again;
  } else if (encoding.no_utf8) {
    what = "the list begins with the UTF-8 byte order mark, but holds bytes "
           "that are no UTF-8 (";
    const char* const hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < encoding.bad_text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(encoding.bad_text[i]);
      what += std::string(i == 0 ? "" : " ") + "0x" + hex[byte >> 4] +
              hex[byte & 0xF];
    }
    what += ")";
    next_step = "save it as UTF-8 again, or as code page 437 without the mark";
  } else {
    what = std::string("the list is ") + (encoding.utf16 ? "UTF-16" : "UTF-8") +
           ", and code page 437, which DOS shows it in, has no \"" +
           encoding.bad_text + "\"";
    next_step = "write the line without it, or save the list as code page 437";
  }
  return with_hint(std::string(kAppListPath) + ":" +
                       std::to_string(encoding.bad_line) + ": " + what,
                   next_step);
}

// What to do about an icon path that the shell did not pass on as it was
// meant, or nothing: its quotes kept as part of it, or its backslashes taken
// out.
std::string shell_advice(const std::string& icon_path, Shell shell,
                         DosDrives* drives) {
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
    return "the shell passed its quotes on as part of the path: " +
           shell_quoting_advice(shell, "kva2zeb", suggested);
  }
  // A POSIX shell makes C:TOOLSICONS of C:\TOOLS\ICONS.
  if (icon_path.size() > 2 && icon_path[1] == ':' &&
      icon_path.find_first_of("\\/") == std::string::npos) {
    const std::string meant = directory_without_backslashes(icon_path, drives);
    return "if the shell took the backslashes out of " + icon_path + ", " +
           backslashes_taken_advice(
               shell, meant.empty() ? "C:\\TOOLS\\ICONS" : meant);
  }
  return "";
}

// The next steps for the drive of an icon directory that is not there: how
// to give it a root, or what is wrong with the one it has; and how to convert
// without icons.
std::string with_drive_advice(const std::string& err, char drive,
                              const DriveRoots& roots, FileSystem* fs) {
  std::string advice = err;
  if (drive != '\0' &&
      (roots[static_cast<std::size_t>(drive - 'A')].path.empty() ||
       !drive_root_problem(roots, drive, fs).empty())) {
    advice = with_hint(advice, drive_root_hint(roots, drive, fs));
  }
  return with_hint(advice, "to convert without icons, name an empty directory");
}

// Where the icon path is a whole host path, what it is and how DOS names
// it instead; empty otherwise. On Windows a path such as C:\ICONS is a
// DOS path as well, so only one that the host has as a directory counts.
std::string host_path_refusal(const std::string& icon_path, const Host& host,
                              const DriveRoots& roots) {
  FileSystem* const fs = host.files;
  const char separator = fs->path_separator();
  std::string path = icon_path;
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
    path.pop_back();
  }
  FileInfo info;
  std::string ignored;
  const bool is_host_path =
      separator == '/'
          ? !path.empty() && path[0] == '/'
          : path.size() > 2 && path[1] == ':' &&
                (path[2] == '\\' || path[2] == '/') &&
                fs->probe(path, &info, &ignored) == Lookup::kFound &&
                info.kind == FileInfo::Kind::kDirectory;
  if (!is_host_path) return "";
  std::string current_directory;
  if (!host.environment->current_directory(&current_directory)) {
    current_directory.clear();
  }
  const std::string dos_path =
      dos_path_of_host_path(roots, path, current_directory, separator);
  const std::string what = "icon directory " + path + " is a host path";
  if (!dos_path.empty()) {
    return with_hint(what,
                     "the icon directory is named as DOS sees it: " + dos_path);
  }
  return with_hint(what,
                   "the icon directory is named as DOS sees it, by its drive: "
                   "C:\\ICONS is ICONS in the host directory of drive C:, "
                   "which " +
                       std::string(kDriveOption) + " C= or " +
                       drive_variable('C') + " names");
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
      *err = kIconDirectory +
             dos_path_error(search, shown_as + " does not exist");
      const std::string close = close_directory(search, drives);
      if (!close.empty()) *err = with_hint(*err, "did you mean " + close + "?");
      return false;
    }
    case Lookup::kFailed:
      break;
  }
  *err = kIconDirectory + *err;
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
      result_.diagnostics.push_back(ignored_paths_warning(line_, host_.shell));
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
    return fail(kExitNotConverted, "",
                with_hint(err, std::string(kDosboxConfOption) + " and " +
                                   kDosboxConfVariable +
                                   " name the DOSBox configuration file, "
                                   "which dosbox -printconf shows"));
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
    const std::size_t length =
        icon_path_.size() +
        (icon_path_.empty() || icon_path_.back() != '\\' ? 1 : 0);
    return fail(kExitNotConverted, icon_path_too_long_text(),
                with_hint("icon path too long, " + std::to_string(length) +
                              " characters with its final backslash (at "
                              "most " +
                              std::to_string(kLongestIconDir) +
                              "): " + icon_path_,
                          "put the icons in a directory whose DOS path is "
                          "shorter"));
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
    if (missing || roots_['C' - 'A'].path.empty()) {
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
                with_hint(what + dos_path_error(dos_path, twice),
                          "rename or remove one of them, so that DOS and "
                          "kva2zeb see the same one"));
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
      return fail(kExitNotConverted, "",
                  with_drive_advice(err, drive_letter_of(search), roots_,
                                    host_.files));
    }
    // Every icon that is not spelled as the list spells it is looked for in
    // the listing: without one, each record would lose its icon.
    if (!drives->list_directory(search, nullptr, &err)) {
      return fail(kExitNotConverted, "",
                  with_hint(kIconDirectory + err,
                            unlistable_hint(search, drives)));
    }
    return check_spellings(drives, kIconDirectory, search);
  }

  // What to do about an icon directory that is there but cannot be listed:
  // a drive variable's blank at its end, which Windows drops when it finds
  // a directory but not when it lists one, or the right to read it.
  std::string unlistable_hint(const std::string& search, DosDrives* drives) {
    const char drive = drive_letter_of(search);
    if (drive != '\0' &&
        !drive_root_problem(roots_, drive, host_.files).empty()) {
      return drive_root_hint(roots_, drive, host_.files);
    }
    constexpr const char* kOrAnother = ", or name another icon directory";
    std::string host_dir;
    FileInfo info;
    std::string ignored;
    if (drives->find(search, &info, &host_dir, &ignored) == Lookup::kFound &&
        host_.files->probe(host_dir, &info, &ignored) == Lookup::kFound) {
      if (host_.files->path_separator() == '/') {
        const bool blank = host_dir.find(' ') != std::string::npos;
        return "give yourself the right to read it: chmod u+r " +
               (blank ? "'" + host_dir + "'" : host_dir) + kOrAnother;
      }
      return std::string("give yourself the right to read it (its "
                         "Properties, Security)") +
             kOrAnother;
    }
    return std::string("name another icon directory");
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
        result_.diagnostics.push_back(list_warning(
            i + 1, "the rest of the line after a NUL byte is ignored"));
      }
      // An entry without a name ends the list, as an empty line does.
      if (entry.name.empty()) break;
      if (entry.name.find_first_not_of(kListWhitespace) == std::string::npos &&
          entry.flag1.empty()) {
        result_.diagnostics.push_back(with_hint(
            list_warning(i + 1, "a line of blanks is an entry with no name"),
            "delete the line, or give the entry a name"));
      }
      append_progress_line(i, entry, progress);
      warn_of_cut_values(i + 1, entry, unmarked_utf8_, &result_.diagnostics);
      DataRecord record = record_from(entry);
      IconOutcome outcome;
      if (!icons.load(&record, &err, &outcome)) {
        result_.diagnostics.push_back(
            with_more_said("warning: " + err, "; the record has no whole icon"));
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
      result_.diagnostics.push_back(
          std::string(kAppListPath) +
          ": warning: the list holds no entries; the data file will have no "
          "records");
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
          (line_.dry_run ? "would write " : "wrote ") +
          shown_dos_path(kDataFilePath) +
          host_path_note(kDataFilePath, drives) + ": " +
          counted(tally_.records, "record", "records") + ", " +
          counted(tally_.found, "icon", "icons"));
    }
    if (line_.dry_run) {
      result_.diagnostics.push_back(
          "dry run: " + shown_dos_path(kDataFilePath) + " not replaced" +
          (not_checked.empty() ? "" : "; not checked: " + not_checked));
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
      result.diagnostics.push_back(
          with_hint("no icon path given", kHelpPointer));
      result.exit_code = kExitNotConverted;
      return result;
    case CommandLine::Action::kRefused:
      result.diagnostics.push_back(
          with_hint(command_line.refusal,
                    command_line.refusal_next_step.empty()
                        ? std::string(kHelpPointer)
                        : command_line.refusal_next_step));
      result.exit_code = kExitNotConverted;
      return result;
    case CommandLine::Action::kConvert:
      break;
  }
  return Conversion(command_line, host, live).run();
}

}  // namespace kva2zeb
