#include "drives/dosbox_conf.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "dos/dos_names.h"

namespace kva2zeb {

namespace {

constexpr std::size_t kReadBlockSize = 4096;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

struct Word {
  std::string text;
  bool quoted = false;
};

bool ends_word(char c) { return c == ' ' || c == '<' || c == '>' || c == '|'; }

// The words of a command's arguments as DOSBox's shell and programs split
// them: spaces separate, not tabs; a double quote that begins a word runs to
// the next one (or to the end), and one inside a word is part of it; a
// redirection (<, >, >>) and its file are no words of the command, and |
// ends the command.
std::vector<Word> split_words(std::string_view arguments) {
  std::vector<Word> words;
  bool redirected = false;  // the next word is the file of a redirection
  std::size_t at = 0;
  while (true) {
    while (at < arguments.size() && arguments[at] == ' ') ++at;
    if (at == arguments.size() || arguments[at] == '|') break;
    if (arguments[at] == '<' || arguments[at] == '>') {
      const bool append = arguments.compare(at, 2, ">>") == 0;
      at += append ? 2 : 1;
      redirected = true;
      continue;
    }
    Word word;
    if (arguments[at] == '"') {
      const std::size_t close = arguments.find('"', at + 1);
      const std::size_t end =
          close == std::string_view::npos ? arguments.size() : close;
      word.text = arguments.substr(at + 1, end - at - 1);
      word.quoted = true;
      at = close == std::string_view::npos ? end : end + 1;
    } else {
      const std::size_t begin = at;
      while (at < arguments.size() && !ends_word(arguments[at])) ++at;
      word.text = arguments.substr(begin, at - begin);
    }
    if (!redirected) words.push_back(std::move(word));
    redirected = false;
  }
  return words;
}

// The options that take the word after them as their value.
bool takes_value(const std::string& option) {
  static const char* const kOptions[] = {"-t",     "-fs",  "-size", "-freesize",
                                         "-label", "-ide", "-usecd"};
  return std::any_of(std::begin(kOptions), std::end(kOptions),
                     [&option](const char* name) { return option == name; });
}

std::string drive_name(char drive) { return std::string(1, drive) + ":"; }

// Follows the [autoexec] lines of a configuration file, one at a time.
class AutoexecReader {
 public:
  AutoexecReader(const std::string& home, const std::string& current_directory,
                 char separator, DosboxAutoexec* out)
      : home_(home),
        current_directory_(current_directory),
        separator_(separator),
        out_(out) {}

  // The next line, without its LF, cut to DOSBOX_MAX_LINE bytes; cut says
  // whether more than blanks were left out.
  void take_line(std::string_view line, bool cut) {
    ++line_number_;
    line = trim(line);
    // As DOSBox reads its configuration: a comment or a section's name is
    // a line of its own, and a "[" line without its "]" is passed over. A
    // section of any other name ends [autoexec], though DOSBox reads on
    // past a name that it does not know: which names each of its variants
    // knows is not for the converter to guess.
    if (line.empty() || line[0] == '#') return;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        in_autoexec_ = ascii_lower(line.substr(1, close - 1)) == "autoexec";
      }
      return;
    }
    if (!in_autoexec_) return;
    // The @ that keeps a batch line from being echoed.
    if (line[0] == '@') line = trim(line.substr(1));
    // The shell ends a command's name at a space or a tab, and a tab there
    // begins the first word of the arguments.
    const std::size_t name_end = line.find_first_of(" \t");
    const std::string command = ascii_lower(line.substr(0, name_end));
    const bool image = command == "imgmount";
    if (exit_line_ != 0) {
      if (image || command == "mount") {
        warn("DOSBox never runs this line: it follows exit, on line " +
             std::to_string(exit_line_));
      }
      return;
    }
    if (command == "exit") {
      exit_line_ = line_number_;
    } else if (image || command == "mount") {
      if (cut) {
        warn("the line is longer than " + std::to_string(DOSBOX_MAX_LINE) +
             " bytes: it is ignored");
      } else {
        take_mount(split_words(name_end == std::string_view::npos
                                   ? std::string_view()
                                   : line.substr(name_end)),
                   image);
      }
    }
  }

 private:
  void warn(std::string text) {
    if (out_->warnings.size() < DOSBOX_MAX_WARNINGS) {
      out_->warnings.push_back({line_number_, std::move(text)});
    } else {
      ++out_->warnings_left_out;
    }
  }

  // A mount or imgmount line, of the words after its command.
  void take_mount(const std::vector<Word>& words, bool image) {
    const std::string command = image ? "imgmount" : "mount";
    std::vector<const Word*> operands;
    std::string type;
    std::string file_system;
    bool read_only = false;
    bool unmount = false;
    // A quoted word is always an operand, so that a path may begin with -.
    for (std::size_t i = 0; i < words.size(); ++i) {
      const Word& word = words[i];
      if (word.quoted || word.text.size() < 2 || word.text[0] != '-') {
        operands.push_back(&word);
        continue;
      }
      const std::string option = ascii_lower(word.text);
      if (option == "-ro") {
        read_only = true;
      } else if (option == "-u") {
        unmount = true;
      } else if (takes_value(option)) {
        if (++i == words.size()) {
          warn(option + " has no value: the line is ignored");
          return;
        }
        if (option == "-t") type = ascii_lower(words[i].text);
        if (option == "-fs") file_system = ascii_lower(words[i].text);
      }
      // Any other option changes nothing that the converter reads.
    }
    if (operands.empty()) {
      // Alone, the command lists the drives.
      if (!words.empty())
        warn(command + " names no drive: the line is ignored");
      return;
    }
    const std::string& letter = operands[0]->text;
    const bool letter_sized =
        letter.size() == 1 || (letter.size() == 2 && letter[1] == ':');
    // A BIOS disk number, for booting, which gives DOS no drive.
    if (image && letter_sized && is_ascii_digit(letter[0])) return;
    if (!letter_sized || !is_ascii_letter(letter[0])) {
      warn("\"" + letter + "\" is no drive letter: the line is ignored");
      return;
    }
    const char drive = fold_dos_char(letter[0]);
    auto mounted = std::find_if(
        out_->mounts.begin(), out_->mounts.end(),
        [drive](const DosboxMount& mount) { return mount.drive == drive; });
    if (unmount) {
      if (mounted != out_->mounts.end()) out_->mounts.erase(mounted);
      return;
    }
    if (drive == 'Z') {
      warn("drive Z: is DOSBox's own drive: the line is ignored");
      return;
    }

    DosboxMount mount;
    mount.drive = drive;
    mount.line = line_number_;
    mount.read_only = read_only;
    if (!kind_of(image, type, file_system, &mount)) return;
    if (operands.size() < 2 || operands[1]->text.empty()) {
      warn(command + " " + drive_name(drive) + " names no " +
           (image ? "image" : "directory") + ": the line is ignored");
      return;
    }
    if (mounted != out_->mounts.end()) {
      warn("drive " + drive_name(drive) + " is mounted already, by line " +
           std::to_string(mounted->line) +
           ": DOSBox refuses this line, and so it is ignored");
      return;
    }
    if (!image && operands.size() > 2) {
      warn(
          "the words after the directory are ignored, as DOSBox ignores "
          "them; a path with spaces goes in double quotes");
    }
    bool relative = false;
    if (!host_path_of(operands[1]->text, &mount.host_path, &relative)) return;
    if (relative) {
      warn("drive " + drive_name(drive) + " is " + mount.host_path +
           ": a relative path is taken from the current directory, which may "
           "not be the one that DOSBox starts in");
    }
    out_->mounts.push_back(std::move(mount));
  }

  // Sets mount's kind from the -t and -fs values of its line; false, with a
  // warning, where DOSBox refuses them or the converter does not follow.
  bool kind_of(bool image, const std::string& type,
               const std::string& file_system, DosboxMount* mount) {
    if (!image) {
      mount->kind = DosboxMount::Kind::kDirectory;
      if (type == "cdrom") mount->read_only = true;
      if (type.empty() || type == "dir" || type == "floppy" ||
          type == "cdrom") {
        return true;
      }
      if (type == "overlay") {
        warn(
            "an overlay (-t overlay) is not followed: the converter reads "
            "and writes drive " +
            drive_name(mount->drive) + " as mounted before it");
      } else {
        warn("DOSBox mounts no directory of type " + type +
             ": the line is ignored");
      }
      return false;
    }
    mount->kind = DosboxMount::Kind::kNotFat;
    if (type == "iso") {
      mount->not_fat = "an ISO image (-t iso)";
    } else if (type == "cdrom") {
      mount->not_fat = "a CD-ROM image (-t cdrom)";
    } else if (!type.empty() && type != "hdd" && type != "floppy") {
      warn("DOSBox mounts no image of type " + type + ": the line is ignored");
      return false;
    } else if (file_system.empty() || file_system == "fat") {
      mount->kind = DosboxMount::Kind::kImage;
    } else if (file_system == "iso") {
      mount->not_fat = "an ISO image (-fs iso)";
    } else if (file_system == "none") {
      mount->not_fat = "an image mounted without a file system (-fs none)";
    } else {
      warn("DOSBox mounts no file system " + file_system +
           ": the line is ignored");
      return false;
    }
    return true;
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
  // warning, where it cannot be had. *relative says whether the current
  // directory went into it.
  bool host_path_of(const std::string& given, std::string* path,
                    bool* relative) {
    if (given[0] == '~') {
      // ~name, another user's home, is not looked up.
      if (given.size() > 1 && !is_separator(given[1])) {
        warn(
            "a path that begins with ~name is not expanded: the line is "
            "ignored; write the directory out");
        return false;
      }
      if (home_.empty()) {
        warn("~ stands for no home directory here: the line is ignored");
        return false;
      }
      *path = given.size() <= 2
                  ? home_
                  : join_host_path(home_, given.substr(2), separator_);
      return true;
    }
    if (is_absolute(given)) {
      *path = given;
      return true;
    }
    if (current_directory_.empty()) {
      warn("the relative path " + given +
           " needs the current directory, which the host cannot say: the "
           "line is ignored");
      return false;
    }
    std::string_view rest = given;
    while (rest.size() >= 2 && rest[0] == '.' && is_separator(rest[1])) {
      rest.remove_prefix(2);
    }
    if (rest == ".") rest = {};
    *path = rest.empty() ? current_directory_
                         : join_host_path(current_directory_, std::string(rest),
                                          separator_);
    *relative = true;
    return true;
  }

  const std::string& home_;
  const std::string& current_directory_;
  const char separator_;
  DosboxAutoexec* const out_;
  std::size_t line_number_ = 0;
  bool in_autoexec_ = false;
  std::size_t exit_line_ = 0;  // of the exit that ended the section's run
};

}  // namespace

bool read_dosbox_autoexec(InputFile* file, const std::string& home,
                          const std::string& current_directory, char separator,
                          DosboxAutoexec* out, std::string* err) {
  *out = DosboxAutoexec();
  AutoexecReader reader(home, current_directory, separator, out);
  std::string line;
  line.reserve(DOSBOX_MAX_LINE);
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
      if (line.size() < DOSBOX_MAX_LINE) {
        line += c;
      } else if (!is_blank(c)) {
        cut = true;
      }
    }
  }
  if (in_line) reader.take_line(line, cut);
  return true;
}

}  // namespace kva2zeb
