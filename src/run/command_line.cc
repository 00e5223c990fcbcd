/*
 * Recognises the options of the two programs, kva2zeb and zebdump, and writes their help, usage
 * and version texts. The options live in one table, kOptions, whose rows say which program takes
 * an option and how each text shows it, so parsing and texts cannot disagree about a spelling. A
 * caller walks its arguments with take_option, which looks a word up through find_option and moves
 * the caller's index past a value it uses. option_help and usage_text go through the table in row
 * order, so moving a row also moves its place in the texts.
 */
#include "run/command_line.h"

#include "drives/drive_roots.h"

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
    {OptionName::kDosboxConf, {kDosboxConfOption}, "FILE", false, true, true,
     nullptr, nullptr, nullptr, Usage::kRepeatable, Usage::kRepeatable},
    {OptionName::kOptionsEnd, {"--"}, nullptr, false, true, true, nullptr,
     "ends the options: FILE may begin with - after it", nullptr,
     Usage::kOptional, Usage::kHidden},
};
// clang-format on

// Where each program's help starts the text after an option's spellings:
// at least two blanks after them.
constexpr std::size_t kKva2zebHelpColumn = 15;
constexpr std::size_t kZebdumpHelpColumn = 19;
// Part of the label that help_line measures, so these two blanks count towards kZebdumpHelpColumn.
constexpr const char* kZebdumpHelpIndent = "  ";

// The usage lines wrap so as to leave an 80-column terminal's last
// column free.
constexpr std::size_t kUsageWidth = 79;
// Its length also sets how far usage_text indents the further usage lines, so that the program
// names stand under one another.
constexpr const char* kUsageStart = "usage: ";

const char* program_name(Program program) {
  return program == Program::kKva2zeb ? "kva2zeb" : "zebdump";
}

bool belongs_to(const Option& option, Program program) {
  return program == Program::kKva2zeb ? option.in_kva2zeb : option.in_zebdump;
}

// The help's line: label, then text from column on.
std::string help_line(const std::string& label, const char* text,
                      std::size_t column) {
  // "--json" has 6 characters, so with column 15 it gets 9 blanks. A label that comes within two
  // of the column gets two blanks and pushes its text to the right; the test also keeps the
  // unsigned subtraction from going below zero. Text with a line break inside has to bring its own
  // indent, as the kva2zeb help of -v does.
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
    // Rows with fewer spellings than the array holds end in null pointers.
    if (spelling == nullptr) break;
    if (!slash_help && std::string(spelling) == kSlashHelp) continue;
    // The separator depends on what was written so far, not on the position in the array, so a
    // skipped spelling leaves no double separator.
    text += (text.empty() ? "" : between) + std::string(spelling);
  }
  return text;
}

// The option's long spelling, which stands last.
const char* last_spelling(const Option& option) {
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
    // The first word after start is placed however long it is, so a word wider than the limit gets
    // a line to itself instead of leaving an empty one before it. The 1 is the blank in front of
    // the word.
    if (line.size() > start.size() &&
        line.size() + 1 + word.size() > kUsageWidth) {
      text += line + "\n";
      line = std::string(start.size(), ' ');
    }
    line += " " + word;
  }
  return text + line + "\n";
}

}  // namespace

const Option* find_option(Program program, const std::string& arg) {
  for (const Option& option : kOptions) {
    if (!belongs_to(option, program)) continue;
    for (const char* spelling : option.spellings) {
      if (spelling == nullptr) break;
      const std::string name = spelling;
      // The joined form is matched with its '=', and only for options that take a value:
      // "--icons=out" finds --icons, while "--iconsout" and "--list=x" find nothing.
      if (arg == name || (option.value != nullptr &&
                          arg.compare(0, name.size() + 1, name + "=") == 0)) {
        return &option;
      }
    }
  }
  return nullptr;
}

// *at must be a valid index into args. Null means that the word is no option of this program; the
// caller has to decide whether it is an operand or a mistake. An option that needs a value but got
// none is still returned, with *value empty, which "--icons=" gives as well.
const Option* take_option(Program program, const std::vector<std::string>& args,
                          std::size_t* at, std::string* value) {
  const std::string& arg = args[*at];
  const Option* option = find_option(program, arg);
  value->clear();
  if (option == nullptr || option->value == nullptr) return option;
  // The first '=' ends the name, so a value may hold further ones. This form also accepts a value
  // that begins with '-', which the separate form below refuses.
  const std::size_t equals = arg.find('=');
  if (equals != std::string::npos) {
    *value = arg.substr(equals + 1);
    return option;
  }
  // A slip such as "--dosbox-conf --help" names no value.
  if (*at + 1 < args.size()) {
    const std::string& next = args[*at + 1];
    const bool looks_like_option = !next.empty() && next[0] == '-' &&
                                   !(option->dash_is_value && next.size() == 1);
    // Moving *at makes the caller's next step skip the value. A word that looks like an option is
    // left in place, to be read as one in its turn.
    if (!looks_like_option) *value = args[++*at];
  }
  return option;
}

std::string option_help(Program program, bool slash_help) {
  std::string text;
  for (const Option& option : kOptions) {
    const bool kva2zeb = program == Program::kKva2zeb;
    const char* const help =
        kva2zeb ? option.kva2zeb_help : option.zebdump_help;
    // A null text keeps an option out of that program's help, which also covers the options the
    // program does not take; that is why belongs_to is not asked here.
    if (help == nullptr) continue;
    std::string label = spellings(option, ", ", slash_help);
    if (kva2zeb) {
      text += help_line(label, help, kKva2zebHelpColumn);
      continue;
    }
    label = kZebdumpHelpIndent + label;
    if (option.value == nullptr) {
      text += help_line(label, help, kZebdumpHelpColumn);
      continue;
    }
    text += help_line(label + " " + option.value, help, kZebdumpHelpColumn);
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
        // Options that exclude one another come from separate rows but share one pair of brackets,
        // so they are gathered here and added after the loop. For zebdump this gives "[--json |
        // --list | --icons DIR]", placed after the other options and before the operands.
        one_of = alternatives(one_of, shown);
        break;
      case Usage::kOwnLine:
        lines.push_back(spellings(option, " | ", true));
        break;
      case Usage::kSharedLine:
        shared_line = alternatives(shared_line, last_spelling(option));
        // Gathers the long spellings for a single line, such as "--help | --version", where
        // kOwnLine gives an option a line with its full set of spellings.
        break;
    }
  }
  if (!one_of.empty()) words.push_back("[" + one_of + "]");
  words.push_back(operands);
  if (!shared_line.empty()) lines.push_back(shared_line);
  const std::string name = program_name(program);
  std::string text = wrapped(kUsageStart + name, words);
  const std::string indent(std::string(kUsageStart).size(), ' ');
  for (const std::string& line : lines)
    text += indent + name + " " + line + "\n";
  return text;
}

std::string version_text(const char* program) {
  return std::string(program) + " " + kProgramVersion + "\n" + kLicenseLine +
         "\n";
}

}  // namespace kva2zeb
