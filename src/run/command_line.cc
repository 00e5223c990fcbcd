/*
 * Reads command lines and composes help, usage and version texts for two programs from one table,
 * kOptions, in which a row says for each program whether it has the option and how its texts show
 * it. read_arguments sorts the arguments into operands, options and refusals, kept in the order
 * given; what the values say of drives and DOSBox goes into the DriveOptions beside them. A
 * refusal is an entry like the others, so reading goes on after one. Positions are passed by
 * pointer, because an option may use up the argument after it. check_partition_options is a later
 * step that needs the drives' roots already settled.
 */
#include "run/command_line.h"

#include <algorithm>

#include "disk/disk_image.h"
#include "dos/dos_names.h"
#include "dos/drive_letter.h"
#include "drives/dosbox_conf.h"
#include "run/directory_suggestion.h"
#include "run/run_report.h"

namespace kva2zeb {

namespace {

// A row for each option, so that the table reads as one.
// clang-format off
constexpr Option kOptions[] = {
    {OptionName::kJson, {"--json"}, nullptr, false, false, true, nullptr,
     "the same as JSON", nullptr, Usage::kHidden, Usage::kOneOf},
    {OptionName::kList, {"--list"}, nullptr, false, false, true, nullptr,
     "an application list that converts into the same records", nullptr,
     Usage::kHidden, Usage::kOneOf},
    {OptionName::kIcons, {"--icons"}, "DIR", true, false, true, nullptr,
     "the icons as files in DIR, which must be empty or absent",
     "the same, also for a DIR that begins with -", Usage::kHidden,
     Usage::kOneOf},
    {OptionName::kCheck, {"--check"}, nullptr, false, false, true, nullptr,
     "only check the file: no output, the exit code tells", nullptr,
     Usage::kHidden, Usage::kOneOf},
    {OptionName::kHelp, {"-h", "-?", kSlashHelp, "--help"}, nullptr, false,
     true, true, nullptr, "this help", nullptr, Usage::kOwnLine,
     Usage::kSharedLine},
    {OptionName::kVerbose, {"-v", "--verbose"}, nullptr, false, true, true,
     "say on standard error what became of each record's icon\n"
     "               and of the data file",
     "say on standard error what was read and checked", nullptr,
     Usage::kOptional, Usage::kOptional},
    {OptionName::kDryRun, {"-n", "--dry-run"}, nullptr, false, true, true,
     "read and check everything, but write nothing",
     "with --icons, check DIR but write no file", nullptr, Usage::kOptional,
     Usage::kOptional},
    {OptionName::kVersion, {"-V", "--version"}, nullptr, false, true, true,
     nullptr, "the version", nullptr, Usage::kOwnLine, Usage::kSharedLine},
    {OptionName::kDrive, {"-d", kDriveOption}, "LETTER=PATH", false, true,
     true, nullptr, nullptr, nullptr, Usage::kRepeatable, Usage::kRepeatable},
    {OptionName::kPartition, {kPartitionOption}, "LETTER=N", false, true, true,
     nullptr, nullptr, nullptr, Usage::kRepeatable, Usage::kRepeatable},
    {OptionName::kDosboxConf, {kDosboxConfOption}, "FILE", false, true, true,
     nullptr, nullptr, nullptr, Usage::kRepeatable, Usage::kRepeatable},
    {OptionName::kDosboxVersion, {kDosboxVersionOption}, "0.74|staging|x",
     false, true, true, nullptr, nullptr, nullptr, Usage::kHidden,
     Usage::kHidden},
    {OptionName::kOptionsEnd, {"--"}, nullptr, false, true, true, nullptr,
     "ends the options: FILE may begin with - after it", nullptr,
     Usage::kOptional, Usage::kHidden},
};
// clang-format on

// Where each program's help starts the text after an option's spellings:
// at least two blanks after them.
constexpr std::size_t kKva2zebHelpColumn = 15;
// Counted from the start of the line, so the indent below is part of it: "  --icons DIR" is 13
// wide and gets 6 blanks.
constexpr std::size_t kZebdumpHelpColumn = 19;
constexpr const char* kZebdumpHelpIndent = "  ";

// The usage lines wrap so as to leave an 80-column terminal's last
// column free.
constexpr std::size_t kUsageWidth = 79;
// Its length also sets the indent of the further usage lines in usage_text, which keeps the
// program names under one another.
constexpr const char* kUsageStart = "usage: ";

const char* program_name(Program program) {
  return program == Program::kKva2zeb ? "kva2zeb" : "zebdump";
}

// Every search of kOptions has to ask this first; without it kva2zeb would accept --json, which is
// zebdump's alone.
bool belongs_to(const Option& option, Program program) {
  return program == Program::kKva2zeb ? option.in_kva2zeb : option.in_zebdump;
}

// The help's line: label, then text from column on.
std::string help_line(const std::string& label, const char* text,
                      std::size_t column) {
  // The sizes are unsigned, so the subtraction is made only where the label leaves room. A label
  // of 13 for column 15 gets 2 blanks, and so does one of 20 for column 19, whose text then starts
  // late. A text with a line break of its own must bring the blanks for its second line, as that
  // of kVerbose does; they have to change with the column.
  const std::size_t blanks =
      label.size() + 2 < column ? column - label.size() : 2;
  return label + std::string(blanks, ' ') + text + "\n";
}

// The option's spellings joined by between; slash_help says whether /?
// is one.
std::string spellings(const Option& option, const char* between,
                      bool slash_help) {
  std::string text;
  for (const char* spelling : option.spellings) {
    // Most rows have fewer spellings than the array has places; the first null ends them.
    if (spelling == nullptr) break;
    if (!slash_help && std::string(spelling) == kSlashHelp) continue;
    text += (text.empty() ? "" : between) + std::string(spelling);
  }
  return text;
}

// The option's long spelling, which stands last.
const char* last_spelling(const Option& option) {
  // Messages name an option by this spelling even when the short one was typed, so a bad value
  // after -d is reported under the long name.
  const char* last = option.spellings[0];
  for (const char* spelling : option.spellings) {
    if (spelling != nullptr) last = spelling;
  }
  return last;
}

// text and more, with " | " between them.
std::string alternatives(const std::string& text, const std::string& more) {
  return text.empty() ? more : text + " | " + more;
}

// The words after start, wrapped at kUsageWidth under the first of them.
std::string wrapped(const std::string& start,
                    const std::vector<std::string>& words) {
  std::string text;
  std::string line = start;
  for (const std::string& word : words) {
    // The first word stays beside start however long it is; wrapping there would leave a line with
    // nothing but start. The 1 is the blank before the word. A word is never split, so "[-d
    // LETTER=PATH]..." moves to the next line whole.
    if (line.size() > start.size() &&
        line.size() + 1 + word.size() > kUsageWidth) {
      text += line + "\n";
      line = std::string(start.size(), ' ');
    }
    line += " " + word;
  }
  // The line being filled is not in text yet, so it is added here, also when there were no words.
  return text + line + "\n";
}

// An unknown option is taken for a known one this close to it, in edits of
// one character, where that is fewer than half the known one's letters.
constexpr std::size_t kMaxSuggestionEdits = 2;

// A bare "--" is not long. That keeps the end of the options out of the suggestions and out of the
// abbreviations that long_matches finds. The tests stop at the string's end, so a short spelling
// is not read past its NUL.
bool is_long(const char* spelling) {
  return spelling[0] == '-' && spelling[1] == '-' && spelling[2] != '\0';
}

// "did you mean --verbose?" for the long option of program closest to
// name (its dashes left out), or nothing where none is close.
std::string suggestion(Program program, const std::string& name) {
  const char* best = nullptr;
  // One more than the limit, so that a spelling exactly at the limit still counts as closer than
  // none.
  std::size_t best_edits = kMaxSuggestionEdits + 1;
  for (const Option& option : kOptions) {
    if (!belongs_to(option, program)) continue;
    for (const char* spelling : option.spellings) {
      if (spelling == nullptr) break;
      if (!is_long(spelling)) continue;
      const std::string known = spelling + 2;
      const std::size_t edits = letters_apart(name, known, kMaxSuggestionEdits);
      // The second test keeps short names from matching almost anything: for "list", of 4 letters,
      // 1 edit passes (2 < 4) but 2 do not (4 < 4). Of equally close spellings the first in the
      // table stays.
      if (edits < best_edits && edits * 2 < known.size()) {
        best = spelling;
        best_edits = edits;
      }
    }
  }
  return best == nullptr ? std::string()
                         : "did you mean " + std::string(best) + "?";
}

// The hint is kept apart from the reason and is empty where there is none to give.
Argument refused(std::string why, std::string next_step = std::string()) {
  Argument argument;
  argument.kind = Argument::Kind::kRefused;
  argument.text = std::move(why);
  argument.next_step = std::move(next_step);
  return argument;
}

// The options of program whose long spelling name begins, or the one it
// is where it is one whole.
std::vector<const Option*> long_matches(Program program,
                                        const std::string& name) {
  std::vector<const Option*> matches;
  for (const Option& option : kOptions) {
    if (!belongs_to(option, program)) continue;
    for (const char* spelling : option.spellings) {
      if (spelling == nullptr) break;
      if (!is_long(spelling)) continue;
      // A whole spelling wins at once and drops what was collected, so an option stays reachable
      // even if its name begins another's.
      if (name == spelling) return {&option};
      // "--ver" finds both --verbose and --version, "--vers" just the latter. The search in
      // matches keeps an option with two fitting long spellings from being ambiguous with itself.
      // The pointers go into the static table and stay valid as long as the program runs.
      if (std::string(spelling).compare(0, name.size(), name) == 0 &&
          std::find(matches.begin(), matches.end(), &option) == matches.end()) {
        matches.push_back(&option);
      }
    }
  }
  return matches;
}

// The option of program that spelling is one whole spelling of, or
// nullptr.
const Option* spelled_option(Program program, const std::string& spelling) {
  // Takes no abbreviations, unlike long_matches; it serves the single letters, "--" and /?.
  for (const Option& option : kOptions) {
    if (!belongs_to(option, program)) continue;
    for (const char* known : option.spellings) {
      if (known == nullptr) break;
      if (spelling == known) return &option;
    }
  }
  return nullptr;
}

// "PATH" of the value "LETTER=PATH" that --drive takes, for the hints.
std::string after_letter(const Option& option) {
  // The option must have a value text. Were there no '=' in it, npos + 1 would wrap to 0 and the
  // whole text would come back.
  const std::string value = option.value;
  return value.substr(value.find('=') + 1);
}

// Reads the value of --drive or --partition, LETTER=PATH or LETTER=N, into
// *drives; false, with *refusal, where it is no such value.
bool read_drive_value(const Option& option, const std::string& value,
                      DriveOptions* drives, Argument* refusal) {
  const std::string name = last_spelling(option);
  const bool drive = option.name == OptionName::kDrive;
  const std::string given = name + " " + value;
  // The first '=' divides, so a path may hold others: "C=/a=b" gives the letter C and the path
  // "/a=b".
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos) {
    *refusal = refused(given + " names no drive: it takes " + option.value,
                       "for drive C:, write " + name + " C=" + value);
    return false;
  }
  const std::string letter = value.substr(0, equals);
  const std::string rest = value.substr(equals + 1);
  const std::string what_follows = after_letter(option);
  // Compares with the ASCII ranges, so the answer does not depend on the locale and bytes of 0x80
  // and above are no letters.
  const auto is_letter = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  if (letter.size() != 1 || !is_letter(letter[0])) {
    // The hint keeps the letter of "C:=PATH".
    const bool with_colon =
        letter.size() == 2 && letter[1] == ':' && is_letter(letter[0]);
    // "d:=/x" gets the hint "d=/x", while "CD=/x" and "=/x" show nothing of a usable letter and
    // get C.
    const std::string meant = with_colon ? letter.substr(0, 1) : "C";
    *refusal =
        refused(given + ": " +
                    (letter.empty() ? "no drive letter before the '='"
                                    : letter + " is no drive letter"),
                "name the drive by its letter alone, A to Z: " + name + " " +
                    meant + "=" + (letter.empty() ? what_follows : rest));
    return false;
  }
  // Either case has passed the test above, but a drive has one slot, so the letter is folded
  // before it becomes an index.
  const std::size_t index = DriveLetter(fold_dos_char(letter[0])).index();
  if (drive) {
    if (rest.empty()) {
      *refusal = refused(given + " names no host directory or disk image",
                         "write it after the '=': " + name + " " + letter +
                             "=" + what_follows);
      return false;
    }
    // A later value for the same drive replaces an earlier one. Whether anything exists at the
    // path is not looked at here.
    drives->paths[index] = rest;
    return true;
  }
  // The number is parsed just to test it. It and the parser's own message are dropped: the refusal
  // below is worded here, and the text as given is what is stored.
  int number = 0;
  std::string not_a_number;
  if (rest.empty() ||
      !parse_partition_number(rest, name, &number, &not_a_number)) {
    *refusal = refused(given + ": " +
                           (rest.empty() ? "no partition number after the '='"
                                         : rest + " is no partition number"),
                       "give " + partition_numbers_text() + ", or leave " +
                           name + " out for the image's first FAT partition");
    return false;
  }
  drives->partitions[index] = rest;
  return true;
}

// Takes the value of option, which takes one, into *argument: the text
// after the option in its argument where there is any (*joined), or else
// args[*at + 1] unless that looks like an option, *at then moved onto it;
// then what the value says of the drives into *drives. *argument is a
// refusal where no value is given or it is not one of the option's.
void take_value(const Option& option, const std::vector<std::string>& args,
                std::size_t* at, const std::string* joined,
                DriveOptions* drives, Argument* argument) {
  // Empty stands for "no value" to the end of this function, so "--icons=" and an empty next
  // argument are refused like a missing one.
  std::string value;
  if (joined != nullptr) {
    value = *joined;
  } else if (*at + 1 < args.size()) {
    const std::string& next = args[*at + 1];
    // "-d -n" is thus a drive option without its value, and -n is still read as an option
    // afterwards. A lone "-" passes where the row allows it, as for --icons. A value that begins
    // with a dash can be given joined, as in "--icons=-x", since joined text skips this test.
    const bool looks_like_option = !next.empty() && next[0] == '-' &&
                                   !(option.dash_is_value && next.size() == 1);
    // Moves the caller's position onto the value, so that the loop in read_arguments steps past it
    // and does not take it for an operand.
    if (!looks_like_option) value = args[++*at];
  }
  if (value.empty()) {
    const std::string name = last_spelling(option);
    // The drives' options show their form; the others' is in the help.
    const bool drive_option = option.name == OptionName::kDrive ||
                              option.name == OptionName::kPartition;
    *argument = refused(name + " needs a " + option.value,
                        drive_option ? "for drive C:, write " + name +
                                           " C=" + after_letter(option)
                                     : std::string());
    return;
  }
  switch (option.name) {
    case OptionName::kDrive:
    case OptionName::kPartition:
      // On failure *argument is already the refusal, and returning here keeps its reason from
      // being overwritten by the value at the end.
      if (!read_drive_value(option, value, drives, argument)) return;
      break;
    case OptionName::kDosboxConf:
      // Files add up in the order given, whereas of several DOSBox versions the last one stands.
      drives->dosbox_confs.push_back(value);
      break;
    case OptionName::kDosboxVersion:
      if (value != kDosbox074 && value != kDosboxStaging && value != kDosboxX) {
        *argument =
            refused(std::string(kDosboxVersionOption) + " " + value +
                        " names no DOSBox whose rules differ",
                    std::string("write ") + kDosboxVersionOption + " " +
                        kDosbox074 + ", " + kDosboxStaging + " or " + kDosboxX);
        return;
      }
      drives->dosbox_version = value;
      break;
    default:
      break;
  }
  // Moved last, since the cases above still copy from value. An option's text is its value; a
  // refusal's text is its reason.
  argument->text = std::move(value);
}

// Reads the long option args[*at], which begins with "--".
Argument read_long(Program program, const std::vector<std::string>& args,
                   std::size_t* at, DriveOptions* drives) {
  const std::string& arg = args[*at];
  const std::size_t equals = arg.find('=');
  // Without a '=' the position is npos and the name is the whole argument.
  const std::string name = arg.substr(0, equals);
  // "--=x" has the name "--", which begins every long spelling; the length test makes it unknown
  // instead of ambiguous among them all.
  const std::vector<const Option*> matches = name.size() > 2
                                                 ? long_matches(program, name)
                                                 : std::vector<const Option*>();
  if (matches.size() > 1) {
    std::string candidates;
    for (std::size_t i = 0; i < matches.size(); ++i) {
      // Two matches read "--verbose or --version"; with more, commas stand between all but the
      // last two.
      candidates += (i == 0                    ? ""
                     : i + 1 == matches.size() ? " or "
                                               : ", ") +
                    std::string(last_spelling(*matches[i]));
    }
    return refused("option " + name + " is ambiguous: " + candidates,
                   "write more of its name");
  }
  if (matches.empty()) {
    // The reason quotes the argument with its value, but the suggestion compares the name alone,
    // without dashes or '=' part.
    return refused("unknown option " + arg,
                   suggestion(program, name.substr(2)));
  }
  const Option& option = *matches[0];
  // "--json=x" is quoted whole, because "--json" by itself is a known option.
  if (option.value == nullptr && equals != std::string::npos) {
    return refused("unknown option " + arg);
  }
  Argument argument;
  argument.kind = Argument::Kind::kOption;
  argument.option = &option;
  if (option.value == nullptr) return argument;
  const std::string joined =
      equals == std::string::npos ? std::string() : arg.substr(equals + 1);
  // A null pointer and an empty text differ here: null lets the next argument be the value, while
  // the empty text of "--icons= DIR" is refused and leaves DIR to be read on its own.
  take_value(option, args, at, equals == std::string::npos ? nullptr : &joined,
             drives, &argument);
  return argument;
}

// Reads the short options bundled in args[*at], which begins with one '-',
// into *read: each letter an option, until one that takes a value takes
// the rest of the argument, or the next one.
void read_short(Program program, const std::vector<std::string>& args,
                std::size_t* at, Arguments* read) {
  const std::string& arg = args[*at];
  // "-nv" is two options, "-dC=/x" is -d with the value "C=/x", and "-nd C=/x" is -n, then -d with
  // the next argument as its value.
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const Option* option = spelled_option(program, std::string("-") + arg[i]);
    if (option == nullptr) {
      // "-verbose" is most often a long option with one dash too few.
      const std::string unknown = std::string("-") + arg[i];
      // The letters before the unknown one keep their entries and those after it are not looked
      // at. "-verbose" gives the option -v, then "unknown option -e in -verbose" with the
      // suggestion --verbose.
      read->read.push_back(refused(
          "unknown option " + unknown + (arg.size() > 2 ? " in " + arg : ""),
          arg.size() > 2 ? suggestion(program, arg.substr(1)) : ""));
      return;
    }
    Argument argument;
    argument.kind = Argument::Kind::kOption;
    argument.option = option;
    if (option->value != nullptr) {
      const std::string rest = arg.substr(i + 1);
      take_value(*option, args, at, rest.empty() ? nullptr : &rest,
                 &read->drives, &argument);
      read->read.push_back(std::move(argument));
      // The rest of the argument was the value, or there was none left, so no letters remain to be
      // read.
      return;
    }
    read->read.push_back(std::move(argument));
  }
}

}  // namespace

Arguments read_arguments(Program program, const std::vector<std::string>& args,
                         bool slash_help) {
  Arguments read;
  // zebdump reads standard input for a lone "-".
  const bool dash_is_operand = program == Program::kZebdump;
  bool options_end = false;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    // An empty argument is an operand, and so is /? where slash_help is off. After "--" everything
    // is an operand, whatever it begins with.
    const bool is_option = !options_end && ((arg.size() > 1 && arg[0] == '-') ||
                                            (arg == "-" && !dash_is_operand) ||
                                            (slash_help && arg == kSlashHelp));
    if (!is_option) {
      Argument operand;
      // An operand keeps the kind that an Argument starts with and has no option.
      operand.text = arg;
      read.read.push_back(std::move(operand));
      continue;
    }
    // Bundled letters can add several entries for one argument, so the search for help and version
    // below starts from here.
    const std::size_t before = read.read.size();
    // "--" must be caught before the branch for long options, which would call it unknown. The
    // lookup finds a row for either program, as both have these two options.
    if (arg == "--" || arg == kSlashHelp) {
      Argument argument;
      argument.kind = Argument::Kind::kOption;
      argument.option = spelled_option(program, arg);
      read.read.push_back(std::move(argument));
      // This point is reached only while options_end is still false, so the assignment cannot undo
      // an earlier "--".
      options_end = arg == "--";
    } else if (arg == "-") {
      // Comes before the tests of arg[1], which a lone dash does not have.
      read.read.push_back(refused("unknown option -"));
    } else if (arg[1] == '-') {
      read.read.push_back(read_long(program, args, &at, &read.drives));
    } else {
      read_short(program, args, &at, &read);
    }
    // The first help or version option is the answer, so "-V -h" asks for the version. Refusals
    // before or after it do not hide it, as they are passed over here.
    for (std::size_t i = before; i < read.read.size() && !read.answer; ++i) {
      const Option* option = read.read[i].option;
      if (option != nullptr && (option->name == OptionName::kHelp ||
                                option->name == OptionName::kVersion)) {
        read.answer = option;
      }
    }
  }
  return read;
}

bool check_partition_options(const DriveRoots& roots, FileSystem* fs,
                             std::string* err) {
  for (std::size_t i = 0; i < kDriveCount; ++i) {
    const DriveRoot& root = roots[i];
    // A partition that did not come from the option is left alone, as the messages below quote the
    // option as its source.
    if (!root.partition_from_option) continue;
    const char drive = DriveLetter::at(i).letter();
    const std::string given =
        std::string(kPartitionOption) + " " + drive + "=" + root.partition;
    const std::string image_option =
        std::string(kDriveOption) + " " + drive + "=IMAGE";
    // Reached, for example, by a partition option for D: when nothing gave D: a path.
    if (root.path.empty()) {
      *err = with_hint(given + ": " + drive_root_text(roots, drive),
                       "name the drive's disk image with " + image_option);
      return false;
    }
    FileInfo info;
    std::string ignored;
    // Only a directory that is really found is refused. A path that is absent or cannot be probed
    // passes, and the probe's error text is dropped. *err is set just where false is returned, for
    // the first drive at fault.
    if (fs->probe(root.path, &info, &ignored) == Lookup::kFound &&
        info.kind == FileInfo::Kind::kDirectory) {
      *err = with_hint(
          given + ": " + drive_root_text(roots, drive) +
              ", a directory, which has no partitions",
          "leave out " + given + ", or name a disk image with " + image_option);
      return false;
    }
  }
  return true;
}

std::string option_help(Program program, bool slash_help) {
  std::string text;
  for (const Option& option : kOptions) {
    const bool kva2zeb = program == Program::kKva2zeb;
    const char* const help =
        kva2zeb ? option.kva2zeb_help : option.zebdump_help;
    // A row without a text for this program is left out, as those of the drive options are for
    // both.
    if (help == nullptr) continue;
    std::string label = spellings(option, ", ", slash_help);
    if (kva2zeb) {
      // No value is shown here; the rows that have a text for kva2zeb take none.
      text += help_line(label, help, kKva2zebHelpColumn);
      continue;
    }
    label = kZebdumpHelpIndent + label;
    if (option.value == nullptr) {
      text += help_line(label, help, kZebdumpHelpColumn);
      continue;
    }
    text += help_line(label + " " + option.value, help, kZebdumpHelpColumn);
    // The joined form gets a line of its own, so --icons is listed as "--icons DIR" and again as
    // "--icons=DIR".
    if (option.joined_help != nullptr) {
      text += help_line(label + "=" + option.value, option.joined_help,
                        kZebdumpHelpColumn);
    }
  }
  return text;
}

std::string usage_text(Program program, const char* operands) {
  const bool kva2zeb = program == Program::kKva2zeb;
  std::vector<std::string> words;
  std::string one_of;
  std::vector<std::string> lines;
  std::string shared_line;
  for (const Option& option : kOptions) {
    if (!belongs_to(option, program)) continue;
    // The usage shows the first spelling, which is the short one where an option has both.
    std::string shown = option.spellings[0];
    if (option.value != nullptr) shown += std::string(" ") + option.value;
    switch (kva2zeb ? option.kva2zeb_usage : option.zebdump_usage) {
      case Usage::kHidden:
        break;
      case Usage::kOptional:
        words.push_back("[" + shown + "]");
        break;
      case Usage::kRepeatable:
        words.push_back("[" + shown + "]...");
        break;
      case Usage::kOneOf:
        // These are gathered across the rows and become one bracketed word after the loop. They
        // therefore stand after the other options and right before the operands, though the table
        // begins with them, and wrapping cannot split them.
        one_of = alternatives(one_of, shown);
        break;
      case Usage::kOwnLine:
        lines.push_back(spellings(option, " | ", true));
        break;
      case Usage::kSharedLine:
        shared_line = alternatives(shared_line, last_spelling(option));
        break;
    }
  }
  if (!one_of.empty()) words.push_back("[" + one_of + "]");
  words.push_back(operands);
  // For zebdump this gives the single line "--help | --version"; for kva2zeb it stays empty, as
  // its help and version have lines of their own.
  if (!shared_line.empty()) lines.push_back(shared_line);
  const std::string name = program_name(program);
  std::string text = wrapped(kUsageStart + name, words);
  // The lines below are not wrapped: each is put out whole under the first.
  const std::string indent(std::string(kUsageStart).size(), ' ');
  for (const std::string& line : lines)
    text += indent + name + " " + line + "\n";
  return text;
}

std::string version_text(const char* program) {
  // Both lines bring their line ends, so the text can be written as it is.
  return std::string(program) + " " + kProgramVersion + "\n" + kLicenseLine +
         "\n";
}

}  // namespace kva2zeb
