#include "run/command_line.h"

#include "drives/drive_roots.h"

namespace kva2zeb {

namespace {

// A row for each option, so that the table reads as one.
// clang-format off
constexpr Option kOptions[] = {
    {OptionName::kJson, {"--json"}, nullptr, false, false, true, nullptr,
     "the same as JSON", nullptr},
    {OptionName::kList, {"--list"}, nullptr, false, false, true, nullptr,
     "an application list that converts into the same records", nullptr},
    {OptionName::kIcons, {"--icons"}, "DIR", true, false, true, nullptr,
     "the icons as files in DIR, which must be empty or absent",
     "the same, also for a DIR that begins with -"},
    {OptionName::kHelp, {"-h", "-?", kSlashHelp, "--help"}, nullptr, false,
     true, true, nullptr, "this help", nullptr},
    {OptionName::kVerbose, {"-v", "--verbose"}, nullptr, false, true, true,
     "say on standard error what became of each record's icon\n"
     "               and of the data file",
     "say on standard error what was read and checked", nullptr},
    {OptionName::kDryRun, {"-n", "--dry-run"}, nullptr, false, true, true,
     "read and check everything, but write nothing",
     "with --icons, check DIR but write no file", nullptr},
    {OptionName::kVersion, {"-V", "--version"}, nullptr, false, true, true,
     nullptr, "the version", nullptr},
    {OptionName::kOptionsEnd, {"--"}, nullptr, false, true, true, nullptr,
     "ends the options: FILE may begin with - after it", nullptr},
    {OptionName::kDosboxConf, {kDosboxConfOption}, "FILE", false, true, true,
     nullptr, nullptr, nullptr},
};
// clang-format on

// Where each program's help starts the text after an option's spellings:
// at least two blanks after them.
constexpr std::size_t kKva2zebHelpColumn = 15;
constexpr std::size_t kZebdumpHelpColumn = 19;
constexpr const char* kZebdumpHelpIndent = "  ";

bool belongs_to(const Option& option, Program program) {
  return program == Program::kKva2zeb ? option.in_kva2zeb : option.in_zebdump;
}

// The help's line: label, then text from column on.
std::string help_line(const std::string& label, const char* text,
                      std::size_t column) {
  const std::size_t blanks =
      label.size() + 2 < column ? column - label.size() : 2;
  return label + std::string(blanks, ' ') + text + "\n";
}

}  // namespace

const Option* find_option(Program program, const std::string& arg) {
  for (const Option& option : kOptions) {
    if (!belongs_to(option, program)) continue;
    for (const char* spelling : option.spellings) {
      if (spelling == nullptr) break;
      const std::string name = spelling;
      if (arg == name || (option.value != nullptr &&
                          arg.compare(0, name.size() + 1, name + "=") == 0)) {
        return &option;
      }
    }
  }
  return nullptr;
}

const Option* take_option(Program program, const std::vector<std::string>& args,
                          std::size_t* at, std::string* value) {
  const std::string& arg = args[*at];
  const Option* option = find_option(program, arg);
  value->clear();
  if (option == nullptr || option->value == nullptr) return option;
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
    if (help == nullptr) continue;
    std::string label;
    for (const char* spelling : option.spellings) {
      if (spelling == nullptr) break;
      if (!slash_help && std::string(spelling) == kSlashHelp) continue;
      label += (label.empty() ? "" : ", ") + std::string(spelling);
    }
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

std::string version_text(const char* program) {
  return std::string(program) + " " + kProgramVersion + "\n" + kLicenseLine +
         "\n";
}

}  // namespace kva2zeb
