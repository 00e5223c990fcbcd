#include "drives/dosbox_conf.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

#include "disk/disk_image.h"
#include "disk/vhd_layout.h"
#include "dos/dos_names.h"
#include "dos/drive_letter.h"
#include "drives/dosbox_words.h"
#include "drives/host_directory_drive.h"
#include "drives/image_drive.h"

namespace kva2zeb {

namespace {

constexpr std::size_t kReadBlockSize = 4096;

// The sections that DOSBox 0.74 knows; a header of any other name leaves
// the section that it stands in going on.
constexpr const char* kKnownSections[] = {
    "sdl", "dosbox",  "render",   "cpu",    "mixer", "midi", "sblaster",
    "gus", "speaker", "joystick", "serial", "dos",   "ipx",  "autoexec"};

// Where an ISO 9660 volume says "CD001": in its seventeenth sector of 2048
// bytes, or of raw 2352-byte sectors after each one's 16 bytes of header.
constexpr std::size_t kIsoMarkAt = 16 * 2048 + 1;
constexpr std::size_t kRawIsoMarkAt = 16 * 2352 + 16 + 1;
constexpr std::string_view kIsoMark = "CD001";
// Why the lines stopped where [autoexec] holds more than DOSBox 0.74 takes.
constexpr const char* kOverflow = "an [autoexec] that overflows";

// What DOSBox says of CD-ROM letters that are not next to each other, and
// of an imgmount line without an image.
constexpr const char* kCdromLettersApart =
    "\"MSCDEX: Failure: Drive-letters of multiple CDRom-drives have to be "
    "continuous.\"";
constexpr const char* kNoImageNamed = "\"Must specify file-image to mount.\"";

// The most of a cue sheet that is read.
constexpr std::size_t kMaxCueBytes = 1 << 16;

// DOSBox 0.74's limits on FAT images: the most that it takes as a floppy
// or as a volume without a partition table, and the cylinder that it finds
// the geometry of a hard disk by, without -size.
constexpr std::uint64_t kMaxFloppyBytes = 2880 * 1024;
constexpr std::uint64_t kCylinderBytes = 16 * 63 * 512;

// DOSBox follows batch files that call one another as deep as memory goes;
// these bound a run of lines that never ends, and the bytes of a batch
// file that are kept.
constexpr std::size_t kMaxBatchDepth = 32;
constexpr std::size_t kMaxLinesRun = 1000000;
constexpr std::size_t kMaxBatchBytes = 1 << 20;

// The commands of DOSBox 0.74's shell, which it runs before it looks for a
// program or a batch file of the name.
constexpr const char* kShellCommands[] = {
    "attrib", "call",  "cd",     "chdir", "choice",   "cls",    "copy",
    "date",   "del",   "delete", "dir",   "echo",     "erase",  "exit",
    "goto",   "help",  "if",     "lh",    "loadhigh", "md",     "mkdir",
    "path",   "pause", "rd",     "rem",   "ren",      "rename", "rmdir",
    "set",    "shift", "subst",  "time",  "type",     "ver"};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

std::string drive_name(char drive) { return std::string(1, drive) + ":"; }

// A drive letter, with or without its colon; 0 for any other word.
char drive_of(const std::string& word) {
  const bool letter_sized =
      word.size() == 1 || (word.size() == 2 && word[1] == ':');
  return letter_sized && is_ascii_letter(word[0]) ? fold_dos_char(word[0]) : 0;
}

// Resolves a DOS path against a current directory ("A\B" or empty for the
// root): \ and / separate, . and .. step as DOS steps.
std::string resolve_dos_directory(const std::string& current,
                                  std::string_view path) {
  const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
  const std::string whole =
      rooted ? std::string(path) : current + "\\" + std::string(path);
  return dos_path_text(dos_path_names(whole)).substr(1);
}

// Takes the drive off a DOS path, into *drive where it names one; false
// where what stands before the colon is no letter.
bool take_dos_drive(std::string_view* path, char* drive) {
  const std::string_view named = split_dos_drive_and_name(*path).drive;
  if (named.empty()) return true;
  DriveLetter letter('C');
  if (!DriveLetter::of_letter(named[0], &letter)) return false;
  *drive = letter.letter();
  path->remove_prefix(named.size());
  return true;
}

// Whether DOSBox's shell keeps a byte of a batch line: it drops the control
// characters but tab, escape and backspace.
bool kept_in_batch_line(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 31 || byte == 0x1b || byte == '\t' || byte == 8;
}

// The name of a label line (":MENU", ": menu=x"), as goto finds it; empty
// for any other line.
std::string_view label_of(std::string_view line) {
  line = trim(line);
  if (line.empty() || line[0] != ':') return {};
  line.remove_prefix(1);
  while (!line.empty() && (is_blank(line.front()) || line.front() == '=')) {
    line.remove_prefix(1);
  }
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end]) && line[end] != '=') ++end;
  return line.substr(0, end);
}

bool same_ascii_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Follows the [autoexec] lines of a configuration file: takes them in as
// they are read, and runs them, after any earlier file's, at its end.
class AutoexecReader {
 public:
  AutoexecReader(const DosboxHost& host, DosboxAutoexec* state)
      : host_(host),
        separator_(host.files->path_separator()),
        state_(state),
        file_(state->files.size() - 1) {}

  // The next line, without its LF, cut to kDosboxMaxLine bytes; cut says
  // whether more than blanks were left out.
  void take_line(std::string_view line, bool cut) {
    ++line_number_;
    line = trim(line);
    // The first lines of a file that DOSBox wrote say which DOSBox did.
    if (!past_head_ && !line.empty() && line[0] == '#') take_head(line);
    past_head_ = past_head_ || (!line.empty() && line[0] != '#');
    // As DOSBox reads its configuration: a comment (# or %) or a section's
    // name is a line of its own, and a "[" line without its "]" is passed
    // over.
    if (line.empty() || line[0] == '#' || line[0] == '%') return;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) return;
      const std::string name = ascii_lower(line.substr(1, close - 1));
      if (std::find(std::begin(kKnownSections), std::end(kKnownSections),
                    name) != std::end(kKnownSections)) {
        in_autoexec_ = name == "autoexec";
      }
      return;
    }
    if (!in_autoexec_) return;
    DosboxLine taken;
    taken.file = file_;
    taken.line = line_number_;
    taken.text = std::string(line);
    taken.cut = cut;
    state_->autoexec_bytes += taken.text.size() + 1;
    if (state_->overflow_line == 0 &&
        (cut || state_->autoexec_bytes > kDosbox074AutoexecBytes)) {
      state_->overflow_file = file_;
      state_->overflow_line = line_number_;
    }
    state_->lines.push_back(std::move(taken));
  }

  // Runs the lines that this file added, as far as DOSBox gets.
  void finish() {
    std::vector<DosboxLine>& lines = state_->lines;
    state_->lines_run.resize(lines.size());
    std::size_t& next = state_->next_line;
    if (!state_->awaited_label.empty()) {
      const std::size_t from = next;
      next = lines.size();
      for (std::size_t i = from; i < lines.size(); ++i) {
        if (same_ascii_text(label_of(lines[i].text), state_->awaited_label)) {
          state_->awaited_label.clear();
          next = i + 1;
          break;
        }
      }
    }
    const std::string& dosbox = dosbox_followed();
    if (state_->overflow_line != 0 && dosbox != kDosboxStaging &&
        dosbox != kDosboxX && state_->stop_what != kOverflow) {
      // DOSBox 0.74 ends at its start: no line of any file runs.
      state_->mounts.clear();
      state_->current_drive = 'Z';
      state_->current_directories = {};
      line_file_ = state_->overflow_file;
      warning_line_ = state_->overflow_line;
      where_.clear();
      if (line_file_ == file_) {
        warn("no line runs: [autoexec] passes the " +
             std::to_string(kDosbox074AutoexecBytes) +
             " bytes of DOSBox 0.74 here (\"SYSTEM:Autoexec.bat file "
             "overflow\")");
      }
      stop(kOverflow);
      next = lines.size();
      return;
    }
    Batch autoexec;
    autoexec.lines = &lines;
    autoexec.next = &next;
    autoexec.run = &state_->lines_run;
    autoexec.arguments = {"AUTOEXEC.BAT"};
    if (state_->stop_line == 0) run_batch(&autoexec);
    // What DOSBox never comes to, where it would mount.
    for (; state_->stop_line != 0 && next < lines.size(); ++next) {
      at_line(lines[next]);
      if (!state_->stop_what.empty() && line_mounts(lines[next].text)) {
        warn("DOSBox never runs this line: it follows " + state_->stop_what +
             ", on " + line_text(state_->stop_file, state_->stop_line));
      }
    }
    next = std::max(next, lines.size());
  }

 private:
  // "# This is the configuration file for DOSBox 0.74-3", or for "DOSBox
  // Staging (0.81.0)" or "DOSBox-X (2024.03.01)": the first file that names
  // its DOSBox decides.
  void take_head(std::string_view line) {
    static constexpr std::string_view kWrittenBy =
        "configuration file for dosbox";
    const std::string lower = ascii_lower(line);
    const std::size_t at = lower.find(kWrittenBy);
    if (at == std::string::npos || !state_->dosbox.empty()) return;
    const std::string_view rest =
        std::string_view(lower).substr(at + kWrittenBy.size());
    if (rest.compare(0, 8, " staging") == 0) {
      state_->dosbox = kDosboxStaging;
    } else if (rest.compare(0, 2, "-x") == 0) {
      state_->dosbox = kDosboxX;
    } else if (rest.compare(0, 5, " 0.74") == 0) {
      state_->dosbox = kDosbox074;
    } else {
      return;
    }
    state_->dosbox_named_by =
        state_->files[file_] + ":" + std::to_string(line_number_);
  }

  // A batch file that runs: [autoexec], or one on a drive.
  struct Batch {
    std::string name;  // as messages name it; empty for [autoexec]
    std::vector<DosboxLine>* lines = nullptr;
    std::size_t* next = nullptr;
    std::vector<bool>* run = nullptr;
    std::vector<std::string> arguments;  // %0 to %9
    std::string host_path;               // of one on a drive
  };

  // What a line leaves the batch file that runs it to do.
  enum class Flow { kNext, kEnd, kStop };

  void warn(std::string text) {
    if (!where_.empty()) text = where_ + ": " + text;
    if (state_->warnings.size() < kDosboxMaxWarnings) {
      state_->warnings.push_back({warning_line_, std::move(text)});
    } else {
      ++state_->warnings_left_out;
    }
  }

  void refuse(const std::string& why) {
    warn("DOSBox refuses this line: " + why);
  }

  // Where a line is, for a message about it from another line.
  std::string line_text(std::size_t file, std::size_t line) const {
    std::string text = "line " + std::to_string(line);
    if (file != file_) text += " of " + state_->files[file];
    return text;
  }

  // Sets the line of [autoexec] that the warnings and mounts are of.
  void at_line(const DosboxLine& line) {
    line_file_ = line.file;
    warning_line_ = line.line;
    where_ = line.file == file_ ? "" : "in " + state_->files[line.file];
  }

  // Stops the lines for good, at the line of [autoexec] that runs.
  void stop(std::string what) {
    state_->stop_file = line_file_;
    state_->stop_line = warning_line_;
    state_->stop_what = std::move(what);
  }

  // Runs a batch file's lines from where it stands.
  Flow run_batch(Batch* batch) {
    std::vector<DosboxLine>& lines = *batch->lines;
    while (*batch->next < lines.size()) {
      const std::size_t at = (*batch->next)++;
      (*batch->run)[at] = true;
      if (batch->name.empty()) at_line(lines[at]);
      if (++lines_run_ > kMaxLinesRun) {
        warn("the lines are followed no further after " +
             std::to_string(kMaxLinesRun) + " of them");
        stop("");
        return Flow::kStop;
      }
      const std::string saved_where = where_;
      if (!batch->name.empty()) {
        where_ = batch->name + ", line " + std::to_string(lines[at].line);
      }
      const Flow flow = run_line(batch, lines[at]);
      where_ = saved_where;
      if (flow != Flow::kNext) return flow;
    }
    return Flow::kEnd;
  }

  // A line as DOSBox's shell reads it from a batch file: with the control
  // characters left out, and %NAME%, %% and %0 to %9 put in.
  std::string expand(const std::string& line,
                     const std::vector<std::string>& arguments) const {
    std::string read;
    for (char c : line) {
      if (kept_in_batch_line(c)) read += c;
    }
    std::string text;
    std::size_t at = 0;
    while (at < read.size()) {
      if (read[at] != '%') {
        text += read[at++];
        continue;
      }
      ++at;
      if (at < read.size() && read[at] == '%') {
        text += '%';
        ++at;
      } else if (at < read.size() && is_ascii_digit(read[at])) {
        const auto n = static_cast<std::size_t>(read[at++] - '0');
        if (n < arguments.size()) text += arguments[n];
      } else {
        // A % with no other after it is left out.
        const std::size_t close = read.find('%', at);
        if (close == std::string::npos) continue;
        text += variable(std::string_view(read).substr(at, close - at));
        at = close + 1;
      }
    }
    return text;
  }

  // A variable's value, the name in any case; empty where it is not set.
  std::string variable(std::string_view name) const {
    const std::string upper = ascii_upper(name);
    for (const std::string& entry : state_->environment) {
      if (entry.size() > upper.size() && entry[upper.size()] == '=' &&
          entry.compare(0, upper.size(), upper) == 0) {
        return entry.substr(upper.size() + 1);
      }
    }
    return "";
  }

  // One line of a batch file, as the shell runs it.
  Flow run_line(Batch* batch, const DosboxLine& read) {
    // A label, which the shell passes over.
    if (trim(read.text).substr(0, 1) == ":") return Flow::kNext;
    const std::string expanded = expand(read.text, batch->arguments);
    std::string_view line = trim(expanded);
    // The @ that keeps a batch line from being echoed.
    if (!line.empty() && line[0] == '@') line = trim(line.substr(1));
    if (line.empty()) return Flow::kNext;
    auto [name, rest] = split_command(line);
    // call of a program runs it as the line would.
    bool called = false;
    while (ascii_lower(name) == "call") {
      called = true;
      std::tie(name, rest) = split_command(trim(rest));
    }
    const Command command = command_of(name);
    const std::string lower = ascii_lower(name);
    if (lower == "exit") {
      stop("exit");
      return Flow::kStop;
    }
    if (lower == "goto") return go_to(batch, rest);
    if (lower == "set") return set(rest);
    if (jumps_under_if(lower, rest)) {
      warn(
          "an if line is not followed: whether DOSBox mounts, jumps or calls "
          "here depends on its condition");
    } else if (name.size() == 2 && name[1] == ':' && trim(rest).empty()) {
      change_drive(name[0]);
    } else if (lower == "cd" || lower == "chdir") {
      change_directory(std::string(trim(rest)));
    } else if (lower.compare(0, 3, "cd\\") == 0 ||
               lower.compare(0, 3, "cd.") == 0) {
      // cd\GAMES: the shell ends the name cd at the backslash or dot.
      change_directory(
          std::string(trim(std::string(name.substr(2)) + std::string(rest))));
    } else if (command != Command::kOther) {
      if (read.cut) {
        warn("the line is longer than " + std::to_string(kDosboxMaxLine) +
             " bytes: it is ignored");
        return Flow::kNext;
      }
      MountWords words = take_options(split_words(rest), command);
      if (command == Command::kMount) {
        take_mount(words);
      } else {
        take_imgmount(words);
      }
    } else if (!is_shell_command(lower)) {
      return run_program(batch, std::string(name), rest, called);
    }
    return Flow::kNext;
  }

  static bool is_shell_command(const std::string& lower) {
    return std::find(std::begin(kShellCommands), std::end(kShellCommands),
                     lower) != std::end(kShellCommands);
  }

  // goto LABEL: DOSBox looks for the label from the batch file's start.
  Flow go_to(Batch* batch, std::string_view rest) {
    std::string_view label = trim(rest);
    if (!label.empty() && label[0] == ':') label.remove_prefix(1);
    std::size_t end = 0;
    while (end < label.size() && label[end] != ' ' && label[end] != '\t') {
      ++end;
    }
    label = label.substr(0, end);
    if (label.empty()) return Flow::kNext;  // DOSBox says so and goes on
    std::vector<DosboxLine>& lines = *batch->lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!same_ascii_text(label_of(lines[i].text), label)) continue;
      if ((*batch->run)[i]) {
        warn("goto " + std::string(label) +
             " goes back to a line that ran: what DOSBox mounts after it "
             "depends on the run");
        stop("");
        return Flow::kStop;
      }
      (*batch->run)[i] = true;
      *batch->next = i + 1;
      return Flow::kNext;
    }
    const std::string says =
        "DOSBox says \"GOTO: Label " + std::string(label) + " not found.\"";
    if (!batch->name.empty()) {
      warn(says + " and leaves " + batch->name);
      return Flow::kEnd;
    }
    // A later file's [autoexec] lines are the same batch file's.
    warn(says +
         " and runs no further line, unless a later file has the "
         "label");
    state_->awaited_label = std::string(label);
    *batch->next = lines.size();
    return Flow::kEnd;
  }

  // set NAME=value: DOSBox puts variables in the value once more.
  Flow set(std::string_view rest) {
    // set /p NAME=value sets "/P NAME", as 0.74 reads it.
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos || equals == 0) return Flow::kNext;
    const std::string name = ascii_upper(rest.substr(0, equals));
    std::string value;
    std::string_view given = rest.substr(equals + 1);
    while (!given.empty()) {
      if (given[0] != '%') {
        value += given[0];
        given.remove_prefix(1);
      } else if (given.size() > 1 && given[1] == '%') {
        value += '%';
        given.remove_prefix(2);
      } else {
        given.remove_prefix(1);
        const std::size_t close = given.find('%');
        if (close == std::string_view::npos) continue;
        value += variable(given.substr(0, close));
        given.remove_prefix(close + 1);
      }
    }
    std::vector<std::string>& environment = state_->environment;
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&name](const std::string& entry) {
                                       return entry.size() > name.size() &&
                                              entry[name.size()] == '=' &&
                                              entry.compare(0, name.size(),
                                                            name) == 0;
                                     }),
                      environment.end());
    if (!value.empty()) environment.push_back(name + "=" + value);
    return Flow::kNext;
  }

  // A program that the line names: a batch file runs, and comes back only
  // where call runs it; any other program is DOSBox's to run.
  Flow run_program(Batch* batch, const std::string& name, std::string_view rest,
                   bool called) {
    std::string dos_path;
    const DosboxMount* mount = nullptr;
    std::string resolved;
    if (!find_program(name, &dos_path, &mount, &resolved)) {
      if (ends_with(ascii_lower(name), ".bat")) {
        warn("DOSBox finds no batch file " + name +
             " here: \"Illegal "
             "command: " +
             name + ".\"");
      }
      return Flow::kNext;
    }
    if (!ends_with(ascii_lower(dos_path), ".bat")) return Flow::kNext;
    Batch child;
    child.name = dos_path;
    std::vector<DosboxLine> lines;
    if (!read_batch_file(*mount, resolved, dos_path, &lines,
                         &child.host_path)) {
      return Flow::kNext;
    }
    for (const std::string& running : batch_paths_) {
      if (running == child.host_path) {
        warn(dos_path +
             " runs again inside itself: what DOSBox mounts "
             "after it depends on the run");
        stop("");
        return Flow::kStop;
      }
    }
    if (batch_paths_.size() >= kMaxBatchDepth) {
      warn("batch files that run " + std::to_string(kMaxBatchDepth) +
           " deep are followed no deeper: " + dos_path + " is not");
      return Flow::kNext;
    }
    child.arguments = {name};
    for (Word& word : split_words(rest)) {
      child.arguments.push_back(std::move(word.text));
    }
    std::size_t next = 0;
    std::vector<bool> run(lines.size());
    child.lines = &lines;
    child.next = &next;
    child.run = &run;
    batch_paths_.push_back(child.host_path);
    const Flow flow = run_batch(&child);
    batch_paths_.pop_back();
    if (flow == Flow::kStop) return flow;
    if (called) return Flow::kNext;
    if (batch->name.empty()) {
      stop(dos_path + ", run without call, which does not come back");
      return Flow::kStop;
    }
    return Flow::kEnd;
  }

  // Where the shell finds the program of a name, as DOSBox looks: the name
  // as given, then with .COM, .EXE and .BAT, on the current drive, then in
  // each directory of PATH where the name has no drive or directory.
  bool find_program(const std::string& name, std::string* dos_path,
                    const DosboxMount** mount, std::string* resolved) {
    std::vector<std::string> places = {""};
    if (name.find_first_of(":\\/") == std::string::npos) {
      const std::string value = variable("PATH");
      std::string_view path = value;
      while (!path.empty()) {
        const std::size_t end = path.find(';');
        std::string place(trim(path.substr(0, end)));
        path = end == std::string_view::npos ? std::string_view()
                                             : path.substr(end + 1);
        if (place.empty()) continue;
        if (place.back() != '\\' && place.back() != '/') place += '\\';
        places.push_back(std::move(place));
      }
    }
    for (const std::string& place : places) {
      for (const char* extension : {"", ".COM", ".EXE", ".BAT"}) {
        const std::string candidate = place + name + extension;
        char drive = 0;
        if (!dos_file_place(candidate, &drive, resolved)) continue;
        *mount = mount_of(drive);
        if (*mount == nullptr) continue;
        FileInfo info;
        if (look_on_drive(**mount, *resolved, &info) == Lookup::kFound &&
            info.kind == FileInfo::Kind::kFile) {
          *dos_path = ascii_upper(drive_name(drive) + "\\" + *resolved);
          return true;
        }
      }
    }
    return false;
  }

  // The drive and the path below its root ("GAMES\X.BAT") of a DOS path,
  // taken from the drive's current directory; false for Z: and a drive
  // letter that is none.
  bool dos_file_place(std::string_view path, char* drive,
                      std::string* resolved) const {
    *drive = state_->current_drive;
    if (!take_dos_drive(&path, drive)) return false;
    if (*drive == 'Z') return false;
    *resolved = resolve_dos_directory(
        state_->current_directories[DriveLetter(*drive).index()], path);
    return true;
  }

  // The drive that a mount is, to look into as DOSBox does: a host
  // directory in any case of its names, or a FAT image. Null where it is
  // neither, or the image cannot be read.
  std::unique_ptr<Drive> drive_of_mount(const DosboxMount& mount) {
    if (mount.kind == DosboxMount::Kind::kDirectory) {
      FileInfo info;
      std::string err;
      const Lookup found = host_.files->probe(mount.host_path, &info, &err);
      return std::make_unique<HostDirectoryDrive>(host_.files, nullptr,
                                                  mount.host_path, found, info);
    }
    if (mount.kind == DosboxMount::Kind::kImage && host_.images != nullptr) {
      std::string err;
      return ImageDrive::open(host_.images, nullptr, mount.host_path,
                              kFirstFatPartition, "", &err);
    }
    return nullptr;
  }

  Lookup look_on_drive(const DosboxMount& mount, const std::string& resolved,
                       FileInfo* info, std::string* shown_as = nullptr) {
    std::unique_ptr<Drive> drive = drive_of_mount(mount);
    if (drive == nullptr) return Lookup::kMissing;
    std::string shown;
    std::string err;
    const Lookup found =
        drive->find(dos_path_names(resolved), info, &shown, &err);
    if (shown_as != nullptr) *shown_as = shown;
    return found;
  }

  // Reads a batch file's lines as DOSBox's shell reads them. False, with a
  // warning, where it cannot be read.
  bool read_batch_file(const DosboxMount& mount, const std::string& resolved,
                       const std::string& dos_path,
                       std::vector<DosboxLine>* lines, std::string* shown_as) {
    std::unique_ptr<Drive> drive = drive_of_mount(mount);
    std::string err = "the drive cannot be looked into";
    std::unique_ptr<InputFile> file;
    if (drive != nullptr) {
      FileInfo info;
      drive->find(dos_path_names(resolved), &info, shown_as, &err);
      Lookup found = Lookup::kMissing;
      file = drive->open_for_reading(dos_path_names(resolved), &found, &err);
    }
    std::string text;
    if (file != nullptr) {
      if (!read_up_to(file.get(), kMaxBatchBytes + 1, &text, &err)) {
        file = nullptr;
      }
    }
    if (file == nullptr) {
      warn("the batch file " + dos_path +
           " cannot be read, so what it mounts is not known: " + err);
      return false;
    }
    if (text.size() > kMaxBatchBytes) {
      warn("only the first " + std::to_string(kMaxBatchBytes) +
           " bytes of the batch file " + dos_path + " are followed");
      text.resize(kMaxBatchBytes);
    }
    std::size_t number = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view()
                                           : rest.substr(end + 1);
      DosboxLine taken;
      taken.line = ++number;
      taken.cut = line.size() > kDosboxMaxLine &&
                  !trim(line.substr(kDosboxMaxLine)).empty();
      taken.text = std::string(trim(line.substr(0, kDosboxMaxLine)));
      lines->push_back(std::move(taken));
    }
    return true;
  }

  // Whether a line, as it stands, runs mount or imgmount.
  bool line_mounts(const std::string& text) const {
    std::string_view line = trim(text);
    if (!line.empty() && line[0] == '@') line = trim(line.substr(1));
    auto [name, rest] = split_command(line);
    while (ascii_lower(name) == "call") {
      std::tie(name, rest) = split_command(trim(rest));
    }
    return command_of(name) != Command::kOther ||
           mounts_under_if(ascii_lower(name), rest);
  }

  // Whether an if line runs mount or imgmount when its condition holds.
  static bool mounts_under_if(const std::string& command,
                              std::string_view rest) {
    if (command != "if") return false;
    const std::vector<Word> words = split_words(rest);
    return std::any_of(words.begin(), words.end(), [](const Word& word) {
      return command_of(word.text) != Command::kOther;
    });
  }

  // Whether an if line mounts, jumps or runs a batch file when its
  // condition holds.
  static bool jumps_under_if(const std::string& command,
                             std::string_view rest) {
    if (command != "if") return false;
    if (mounts_under_if(command, rest)) return true;
    const std::vector<Word> words = split_words(rest);
    return std::any_of(words.begin(), words.end(), [](const Word& word) {
      const std::string lower = ascii_lower(word.text);
      return lower == "goto" || lower == "call" || ends_with(lower, ".bat");
    });
  }
  const DosboxMount* mount_of(char drive) const {
    for (const DosboxMount& mount : state_->mounts) {
      if (mount.drive == drive) return &mount;
    }
    return nullptr;
  }

  // A drive letter alone: DOSBox stays where it is on a drive that is not
  // mounted.
  void change_drive(char letter) {
    if (!is_ascii_letter(letter)) return;
    const char drive = fold_dos_char(letter);
    if (drive == 'Z' || mount_of(drive) != nullptr) {
      state_->current_drive = drive;
    }
  }

  // cd DIR: a directory that is not there leaves the current one.
  void change_directory(const std::string& given) {
    if (given.empty()) return;  // shows the current directory
    char drive = state_->current_drive;
    std::string_view path = given;
    if (!take_dos_drive(&path, &drive)) return;
    if (drive == 'Z') return;
    const DosboxMount* mount = mount_of(drive);
    if (mount == nullptr) return;
    const std::size_t index = DriveLetter(drive).index();
    const std::string directory =
        resolve_dos_directory(state_->current_directories[index], path);
    FileInfo info;
    const Lookup found = look_on_drive(*mount, directory, &info);
    if (found == Lookup::kFailed ||
        (found == Lookup::kFound && info.kind == FileInfo::Kind::kDirectory)) {
      state_->current_directories[index] = directory;
    }
  }

  // The drive of a mount or imgmount line's first word; 0, with a
  // warning, where DOSBox refuses it.
  char letter_of(const std::vector<Word>& words, const char* command) {
    if (words.empty()) return 0;
    const char drive = drive_of(words[0].text);
    if (drive == 0) {
      refuse("\"" + words[0].text + "\" is no drive letter (" + command +
             " shows its usage)");
      return 0;
    }
    if (drive == 'Z') {
      refuse("drive Z: is DOSBox's own drive");
      return 0;
    }
    if (const DosboxMount* mounted = mount_of(drive)) {
      if (mounted->only_later_dosboxes) {
        warn("drive " + drive_name(drive) +
             " is this line's, as DOSBox 0.74 "
             "takes it; DOSBox Staging and DOSBox-X keep the image of " +
             line_text(mounted->file, mounted->line));
        forget(drive);
        return drive;
      }
      refuse("drive " + drive_name(drive) + " is mounted already, by " +
             line_text(mounted->file, mounted->line));
      return 0;
    }
    return drive;
  }

  void unmount(const std::vector<Word>& words) {
    if (words.empty()) return;
    const char drive = drive_of(words[0].text);
    auto mounted = std::find_if(
        state_->mounts.begin(), state_->mounts.end(),
        [drive](const DosboxMount& mount) { return mount.drive == drive; });
    if (mounted == state_->mounts.end()) return;
    // MSCDEX keeps its letters continuous: it lets go of a CD-ROM drive
    // only at either end of them.
    if (mounted->cdrom) {
      bool before = false;
      bool after = false;
      for (const DosboxMount& mount : state_->mounts) {
        before = before || (mount.cdrom && mount.drive < drive);
        after = after || (mount.cdrom && mount.drive > drive);
      }
      if (before && after) {
        refuse(std::string(kCdromLettersApart) + ": " + drive_name(drive) +
               " stands between two CD-ROM drives");
        return;
      }
    }
    forget(drive);
  }

  // Lets go of a drive, as an unmount does.
  void forget(char drive) {
    state_->mounts.erase(std::find_if(
        state_->mounts.begin(), state_->mounts.end(),
        [drive](const DosboxMount& m) { return m.drive == drive; }));
    state_->current_directories[DriveLetter(drive).index()].clear();
    if (state_->current_drive == drive) state_->current_drive = 'Z';
  }

  // Whether MSCDEX takes drive as one more CD-ROM: its letters have to be
  // continuous, so a new one stands just before or after them.
  bool cdrom_letter_fits(char drive) {
    char first = 0;
    char last = 0;
    for (const DosboxMount& mount : state_->mounts) {
      if (!mount.cdrom) continue;
      if (first == 0 || mount.drive < first) first = mount.drive;
      if (mount.drive > last) last = mount.drive;
    }
    if (first == 0 || drive + 1 == first || drive == last + 1) return true;
    refuse(std::string(kCdromLettersApart) + ": " + drive_name(drive) +
           " is not next to " +
           (first == last ? drive_name(first)
                          : drive_name(first) + " to " + drive_name(last)));
    return false;
  }

  // A mount line, of the words after its command.
  void take_mount(const MountWords& words) {
    if (words.unmount) return unmount(words.words);
    // Alone, the command lists the drives, and -cd the CD-ROM drives.
    if (words.words.empty() || ascii_lower(words.words[0].text) == "-cd") {
      return;
    }
    const char drive = letter_of(words.words, "mount");
    if (drive == 0) return;
    DosboxMount mount;
    mount.drive = drive;
    mount.file = line_file_;
    mount.line = warning_line_;
    const std::string& type = words.type;
    if (type == "cdrom") {
      mount.read_only = mount.cdrom = true;
    } else if (!type.empty() && type != "dir" && type != "floppy") {
      refuse("illegal type " + type +
             " (-t takes dir, floppy or cdrom, in small letters)");
      return;
    }
    if (words.words.size() < 2 || words.words[1].text.empty()) {
      refuse("mount " + drive_name(drive) +
             " names no directory (mount shows its usage)");
      return;
    }
    bool relative = false;
    if (!host_path_of(words.words[1].text, &mount.host_path, &relative)) {
      return;
    }
    FileInfo info;
    std::string why;
    const Lookup found = host_.files->probe(mount.host_path, &info, &why);
    if (found == Lookup::kMissing) {
      refuse("directory " + mount.host_path + " doesn't exist");
      return;
    }
    if (found == Lookup::kFound && info.kind != FileInfo::Kind::kDirectory) {
      refuse(mount.host_path + " isn't a directory");
      return;
    }
    if (found == Lookup::kFailed) {
      warn("whether DOSBox mounts drive " + drive_name(drive) +
           " cannot be known: " + why);
    }
    if (mount.cdrom && !cdrom_letter_fits(drive)) return;
    // Options after the directory are DOSBox's to weigh; another word is
    // most likely the rest of a path with spaces.
    if (words.words.size() > 2 &&
        (words.words[2].quoted || words.words[2].text[0] != '-')) {
      warn(
          "the words after the directory are ignored, as DOSBox ignores "
          "them; a path with spaces goes in double quotes");
    }
    if (relative) warn_relative(mount);
    state_->mounts.push_back(std::move(mount));
  }

  // An imgmount line, of the words after its command.
  void take_imgmount(const MountWords& words) {
    if (words.unmount) return unmount(words.words);
    if (words.words.empty()) return;
    const std::string type = words.type.empty() ? "hdd" : words.type;
    const bool cd = type == "iso" || type == "cdrom";
    if (!cd && type != "hdd" && type != "floppy") {
      refuse("type \"" + type +
             "\" is unsupported (-t takes hdd, floppy, iso or cdrom, in "
             "small letters)");
      return;
    }
    const std::string file_system =
        words.file_system.empty() ? (cd ? "iso" : "fat") : words.file_system;
    if (file_system != "fat" && file_system != "iso" && file_system != "none") {
      refuse("format \"" + file_system +
             "\" is unsupported (-fs takes fat, iso or none, in small "
             "letters)");
      return;
    }
    const std::string& letter = words.words[0].text;
    // A BIOS disk number, for booting, which gives DOS no drive.
    if (letter.size() <= 2 && is_ascii_digit(letter[0]) &&
        (letter.size() == 1 || letter[1] == ':')) {
      return;
    }
    if (file_system == "none") {
      if (drive_of(letter) != 0) {
        refuse(
            "\"Must specify drive number (0 or 3) to mount image at "
            "(0,1=fda,fdb;2,3=hda,hdb).\": -fs none mounts an image only as a "
            "BIOS disk, not as a drive");
        return;
      }
    }
    const char drive = letter_of(words.words, "imgmount");
    if (drive == 0) return;
    if (words.words.size() < 2 || words.words[1].text.empty()) {
      refuse(std::string(kNoImageNamed) + ": imgmount " + drive_name(drive) +
             " names no image");
      return;
    }
    const bool iso = cd || file_system == "iso";
    if (words.words.size() > 2 && !iso) {
      refuse("several image files are only for CD images (-t iso)");
      return;
    }
    DosboxMount mount;
    mount.drive = drive;
    mount.file = line_file_;
    mount.line = warning_line_;
    bool relative = false;
    for (std::size_t i = 1; i < words.words.size(); ++i) {
      std::string path;
      bool from_current = false;
      if (!find_image(words.words[i].text, &path, &from_current)) return;
      if (i == 1) {
        mount.host_path = std::move(path);
        relative = from_current;
      }
    }
    if (iso) {
      if (!holds_iso_volume(mount.host_path)) return;
      mount.kind = DosboxMount::Kind::kNotFat;
      mount.read_only = mount.cdrom = true;
      mount.not_fat = type == "iso"     ? "an ISO image (-t iso)"
                      : type == "cdrom" ? "a CD-ROM image (-t cdrom)"
                                        : "an ISO image (-fs iso)";
      if (!cdrom_letter_fits(drive)) return;
    } else {
      mount.kind = DosboxMount::Kind::kImage;
      std::string said;
      const std::string limit = limit_of_074(mount.host_path, type == "floppy",
                                             words.size_given, &said);
      if (!limit.empty()) {
        const std::string& dosbox = dosbox_followed();
        if (dosbox == kDosbox074) {
          refuse("\"" + said + "\": DOSBox 0.74 cannot mount this image (" +
                 limit + ")");
          return;
        }
        warn("DOSBox 0.74 cannot mount this image (" + limit +
             "); DOSBox Staging and DOSBox-X can");
        // With no DOSBox named, a later line that 0.74 takes has the letter.
        mount.only_later_dosboxes = dosbox.empty();
      }
    }
    if (relative) warn_relative(mount);
    state_->mounts.push_back(std::move(mount));
  }

  // The host path of an image: a host path that is there, or else a DOS
  // path on a drive mounted as a directory, as DOSBox looks for it. False,
  // with a warning, where DOSBox finds no image file.
  bool find_image(const std::string& given, std::string* path, bool* relative) {
    if (given.empty()) {
      refuse(std::string(kNoImageNamed) + ": the image's name is empty");
      return false;
    }
    FileInfo info;
    std::string why;
    if (host_path_of(given, path, relative, false)) {
      const Lookup found = host_.files->probe(*path, &info, &why);
      if (found == Lookup::kFound) {
        if (info.kind == FileInfo::Kind::kDirectory) {
          refuse(*path +
                 " is a directory: to mount directories, use the MOUNT "
                 "command, not the IMGMOUNT command");
          return false;
        }
        return true;
      }
      if (found == Lookup::kFailed) {
        warn("whether DOSBox mounts this image cannot be known: " + why);
        return true;
      }
    }
    *relative = false;
    char image_drive = 0;
    bool on_directory = false;
    const Lookup found =
        find_on_drive(given, path, &image_drive, &on_directory);
    if (found == Lookup::kFound) return true;
    if (image_drive != 0) {
      refuse("\"The image must be on a host or local drive.\": drive " +
             drive_name(image_drive) + " is itself an image");
    } else if (on_directory) {
      refuse("\"Image file not found.\": no " + given +
             " on the host or on its drive");
    } else {
      refuse("\"The image must be on a host or local drive.\": " + given +
             " is neither a host file nor on a drive mounted as a directory");
    }
    return false;
  }

  // A DOS path to a file on a drive mounted as a directory; *image_drive
  // is the drive where it is one mounted as an image, and *on_directory
  // says whether the drive is one mounted as a directory.
  Lookup find_on_drive(const std::string& given, std::string* path,
                       char* image_drive, bool* on_directory = nullptr) {
    std::string_view dos_path = given;
    char drive = state_->current_drive;
    if (!take_dos_drive(&dos_path, &drive)) return Lookup::kMissing;
    const DosboxMount* mount = mount_of(drive);
    if (mount == nullptr) return Lookup::kMissing;
    if (mount->kind != DosboxMount::Kind::kDirectory) {
      *image_drive = drive;
      return Lookup::kMissing;
    }
    if (on_directory != nullptr) *on_directory = true;
    const std::string resolved = resolve_dos_directory(
        state_->current_directories[DriveLetter(drive).index()], dos_path);
    FileInfo info;
    const Lookup found = look_on_drive(*mount, resolved, &info, path);
    if (found == Lookup::kFound && info.kind != FileInfo::Kind::kFile) {
      return Lookup::kMissing;
    }
    return found;
  }

  // Whether a CD image is one that DOSBox loads: a cue sheet, or an image
  // that holds an ISO 9660 volume. False, with a warning, where not.
  bool holds_iso_volume(const std::string& path) {
    if (ends_with(ascii_lower(path), ".cue")) return cue_files_found(path);
    std::string why;
    std::unique_ptr<InputFile> image =
        host_.files->open_for_reading(path, &why);
    std::string head;
    if (image == nullptr ||
        !read_up_to(image.get(), kRawIsoMarkAt + kIsoMark.size(), &head,
                    &why)) {
      warn("whether DOSBox mounts this image cannot be known: " + why);
      return true;
    }
    const auto mark_at = [&head](std::size_t at) {
      return head.size() >= at + kIsoMark.size() &&
             head.compare(at, kIsoMark.size(), kIsoMark) == 0;
    };
    if (mark_at(kIsoMarkAt) || mark_at(kRawIsoMarkAt)) return true;
    refuse("\"Could not load image file: " + path +
           "\": it holds no ISO 9660 volume");
    return false;
  }

  // Whether DOSBox finds every file that a cue sheet's FILE lines name;
  // false, with a warning, where it does not.
  bool cue_files_found(const std::string& cue) {
    std::string why;
    std::unique_ptr<InputFile> sheet = host_.files->open_for_reading(cue, &why);
    std::string text;
    if (sheet == nullptr ||
        !read_up_to(sheet.get(), kMaxCueBytes, &text, &why)) {
      warn("whether DOSBox mounts this image cannot be known: " + why);
      return true;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = trim(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view()
                                           : rest.substr(end + 1);
      auto [command, after] = split_command(line);
      if (ascii_lower(command) != "file") continue;
      after = trim(after);
      std::string name;
      if (!after.empty() && after[0] == '"') {
        name = std::string(after.substr(1, after.find('"', 1) - 1));
      } else {
        name = std::string(split_command(after).first);
      }
      if (cue_file_found(cue, name)) continue;
      refuse("\"Could not load image file: " + cue + "\": its file " + name +
             " is not there in that case");
      return false;
    }
    return true;
  }

  // Where DOSBox looks for a cue sheet's file: as written, from the current
  // directory; beside the cue sheet; on the current DOS drive, in any case;
  // and, where the host's paths take slashes, with backslashes as slashes.
  bool cue_file_found(const std::string& cue, const std::string& name) {
    if (name.empty()) return false;
    std::size_t cut = cue.size();
    while (cut > 0 && !is_separator(cue[cut - 1])) --cut;
    const std::string beside = cue.substr(0, cut == 0 ? 0 : cut - 1);
    const auto there = [this](const std::string& path) {
      FileInfo info;
      std::string why;
      return host_.files->probe(path, &info, &why) != Lookup::kMissing;
    };
    const auto from = [this](const std::string& directory,
                             const std::string& path) {
      if (is_absolute(path)) return path;
      return join_host_path(directory.empty() ? "." : directory, path,
                            separator_);
    };
    const std::string& current = host_.current_directory;
    if (there(from(current, name)) || there(from(beside, name))) return true;
    std::string on_drive;
    char image_drive = 0;
    if (find_on_drive(name, &on_drive, &image_drive) != Lookup::kMissing) {
      return true;
    }
    if (separator_ == '\\') return false;
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return there(from(current, slashed)) || there(from(beside, slashed));
  }

  // Whose rules the lines follow: the DOSBox that the option names, or
  // else the one that a file's first lines name; empty where neither does.
  const std::string& dosbox_followed() const {
    return host_.dosbox.empty() ? state_->dosbox : host_.dosbox;
  }

  // Why DOSBox 0.74 cannot mount a FAT image that DOSBox Staging and
  // DOSBox-X mount, with what 0.74 says in *said; empty where it can, or
  // where the image cannot be read here, which the drive then says where
  // it is used. A dynamic VHD, whose own bytes 0.74 reads as the disk
  // where -size gives the geometry, is warned of.
  std::string limit_of_074(const std::string& path, bool floppy,
                           bool size_given, std::string* said) {
    if (host_.images == nullptr) return "";
    std::string why;
    std::unique_ptr<ImageFile> image =
        host_.images->open_image(path, false, &why);
    DiskShape shape;
    if (image == nullptr || !read_disk_shape(image.get(), &shape, &why)) {
      return "";
    }
    const std::uint64_t size = image->size();
    *said = "Can't create drive from file.";
    if (floppy) {
      return size > kMaxFloppyBytes ? "-t floppy over 2,880 KiB" : "";
    }
    if (!size_given && size % kCylinderBytes != 0) {
      *said = "Could not extract drive geometry from image.";
      return "no geometry: not a whole number of cylinders of 16 heads and "
             "63 sectors, and no -size";
    }
    if (size_given && is_dynamic_vhd(image.get())) {
      warn(
          "DOSBox 0.74 reads this dynamic VHD wrongly, the file's own bytes "
          "as the disk; Staging and DOSBox-X do not");
      return "";
    }
    if (shape.layout == DiskShape::Layout::kPartitionTable &&
        size <= kMaxFloppyBytes) {
      return "a partition table in an image of 2,880 KiB or less";
    }
    if (shape.layout == DiskShape::Layout::kPartitionTable &&
        !shape.first_is_fat) {
      return "the first partition is not FAT";
    }
    if (shape.fat32) return "a FAT32 volume";
    if (shape.layout == DiskShape::Layout::kVolume && size > kMaxFloppyBytes) {
      return "a FAT volume without a partition table over 2,880 KiB";
    }
    return "";
  }

  static bool is_dynamic_vhd(ImageFile* image) {
    unsigned char head[vhd::VHD_DiskType + 4] = {};
    std::string why;
    if (image->size() < vhd::kFooterSize ||
        !image->read_at(0, head, sizeof head, &why)) {
      return false;
    }
    return std::string_view(reinterpret_cast<const char*>(head),
                            vhd::kCookieSize) == vhd::kFooterCookie &&
           head[vhd::VHD_DiskType] == 0 && head[vhd::VHD_DiskType + 1] == 0 &&
           head[vhd::VHD_DiskType + 2] == 0 &&
           head[vhd::VHD_DiskType + 3] == vhd::kDynamic;
  }

  void warn_relative(const DosboxMount& mount) {
    warn("drive " + drive_name(mount.drive) + " is " + mount.host_path +
         ": a relative path is taken from the current directory, which may "
         "not be the one that DOSBox starts in");
  }

  bool is_separator(char c) const { return c == '/' || c == separator_; }

  bool is_absolute(const std::string& path) const {
    if (is_separator(path[0])) return true;
    // A Windows path on a drive, C:\DOS (or C:DOS, which is the host's to
    // resolve).
    return separator_ == '\\' && path.size() >= 2 && is_ascii_letter(path[0]) &&
           path[1] == ':';
  }

  // The host path of a nonempty path of a mount line; false, with a
  // warning where loud, where it cannot be had. *relative says whether the
  // current directory went into it.
  bool host_path_of(const std::string& given, std::string* path, bool* relative,
                    bool loud = true) {
    if (given[0] == '~') {
      // ~name, another user's home, is not looked up.
      if (given.size() > 1 && !is_separator(given[1])) {
        if (loud) {
          warn(
              "a path that begins with ~name is not expanded: the line is "
              "ignored; write the directory out");
        }
        return false;
      }
      if (host_.home.empty()) {
        if (loud) {
          warn("~ stands for no home directory here: the line is ignored");
        }
        return false;
      }
      *path = given.size() <= 2
                  ? host_.home
                  : join_host_path(host_.home, given.substr(2), separator_);
      return true;
    }
    if (is_absolute(given)) {
      *path = given;
      return true;
    }
    if (host_.current_directory.empty()) {
      if (loud) {
        warn("the relative path " + given +
             " needs the current directory, which the host cannot say: the "
             "line is ignored");
      }
      return false;
    }
    std::string_view rest = given;
    while (rest.size() >= 2 && rest[0] == '.' && is_separator(rest[1])) {
      rest.remove_prefix(2);
    }
    if (rest == ".") rest = {};
    *path = rest.empty() ? host_.current_directory
                         : join_host_path(host_.current_directory,
                                          std::string(rest), separator_);
    *relative = true;
    return true;
  }

  const DosboxHost& host_;
  const char separator_;
  DosboxAutoexec* const state_;
  const std::size_t file_;  // the index of the file read
  std::size_t line_number_ = 0;
  bool in_autoexec_ = false;
  bool past_head_ = false;  // a line that is no comment was read
  // The line of [autoexec] that runs, which warnings and mounts are of, and
  // where a warning comes from when that is not this file's line.
  std::size_t line_file_ = 0;
  std::size_t warning_line_ = 0;
  std::string where_;
  std::size_t lines_run_ = 0;
  // The host paths of the batch files that run, outermost first.
  std::vector<std::string> batch_paths_;
};

}  // namespace

bool read_dosbox_autoexec(InputFile* file, const std::string& name,
                          const DosboxHost& host, DosboxAutoexec* state,
                          std::string* err) {
  state->warnings.clear();
  state->warnings_left_out = 0;
  state->files.push_back(name);
  AutoexecReader reader(host, state);
  std::string line;
  line.reserve(kDosboxMaxLine);
  bool in_line = false;  // bytes of a line without its LF yet
  bool cut = false;
  // A NUL ends what is kept of its line: no host path goes past one.
  bool after_nul = false;
  char block[kReadBlockSize];
  while (true) {
    std::size_t got = 0;
    if (!file->read(block, sizeof block, &got, err)) return false;
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      const char c = block[i];
      if (c == '\n') {
        reader.take_line(line, cut);
        line.clear();
        in_line = cut = after_nul = false;
        continue;
      }
      in_line = true;
      if (c == '\0') after_nul = true;
      if (after_nul) continue;
      if (line.size() < kDosboxMaxLine) {
        line += c;
      } else if (!is_blank(c)) {
        cut = true;
      }
    }
  }
  if (in_line) reader.take_line(line, cut);
  reader.finish();
  // A goto's lines run out of their order; the warnings are read in it.
  std::stable_sort(state->warnings.begin(), state->warnings.end(),
                   [](const DosboxWarning& a, const DosboxWarning& b) {
                     return a.line < b.line;
                   });
  return true;
}

}  // namespace kva2zeb
