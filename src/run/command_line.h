// The options of both programs, in one table: their spellings, the value
// that follows, and their lines in each program's help. Each program's
// parser is this table and its own actions.
#ifndef KVA2ZEB_RUN_COMMAND_LINE_H_
#define KVA2ZEB_RUN_COMMAND_LINE_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace kva2zeb {

// The project's version, which both programs' --version print first.
extern const char* const kProgramVersion;

// The line after the version in both programs' --version.
constexpr const char* kLicenseLine =
    "MIT License. Copyright (c) 2026 the kva2zeb authors.";

// The longest icon directory, its final backslash and a NUL included.
constexpr std::size_t ICON_DIR_SIZE = 100;

// The fixed DOS locations of the two files the converter works on.
constexpr const char* kAppListPath = "c:\\_dat\\dosapp.lst";
constexpr const char* kDataFilePath = "c:\\_dat\\dosmgr.dat";

// The programs that an option belongs to.
enum class Program { kKva2zeb, kZebdump };

enum class OptionName {
  kJson,
  kList,
  kIcons,
  kHelp,
  kVerbose,
  kDryRun,
  kVersion,
  kOptionsEnd,
  kDosboxConf,
};

// How an option shows in its program's usage lines.
enum class Usage {
  kHidden,      // not at all
  kOptional,    // "[-v]": its first spelling and its value
  kRepeatable,  // "[--dosbox-conf FILE]...": the same, given any number
  kOneOf,       // in "[--json | --list | --icons DIR]", of options that
                // exclude each other, after the others
  kOwnLine,     // a line of its own with every spelling:
                // "kva2zeb -h | -? | /? | --help"
  kSharedLine,  // by its last spelling, on one line with the others so:
                // "zebdump --help | --version"
};

struct Option {
  OptionName name;
  // Its spellings, the short ones first; nullptr after the last.
  std::array<const char*, 4> spellings;
  // What follows it, "FILE" or "DIR", as the next argument or after '=';
  // nullptr for an option that takes none.
  const char* value;
  // Whether a lone "-" after it is its value rather than an option.
  bool dash_is_value;
  bool in_kva2zeb;
  bool in_zebdump;
  // Its line in each program's help, continuation lines included; nullptr
  // where that help does not list it.
  const char* kva2zeb_help;
  const char* zebdump_help;
  // zebdump's line for its NAME=VALUE form, or nullptr.
  const char* joined_help;
  // How it shows in each program's usage lines.
  Usage kva2zeb_usage;
  Usage zebdump_usage;
};

// The Windows programs' own way of asking for the help.
constexpr const char* kSlashHelp = "/?";

// The option of program that arg spells, or nullptr: one that takes a
// value matches as NAME and as NAME=VALUE.
const Option* find_option(Program program, const std::string& arg);

// The option of program that args[*at] spells, or nullptr. One that takes a
// value takes it after its '=', or else from the next argument unless that
// looks like an option, and *at is then moved onto it; *value is empty
// when none is given.
const Option* take_option(Program program, const std::vector<std::string>& args,
                          std::size_t* at, std::string* value);

// The lines of program's help that list its options, in the table's order;
// slash_help says whether the help lists /?.
std::string option_help(Program program, bool slash_help);

// The usage lines that begin program's help, operands after its options.
std::string usage_text(Program program, const char* operands);

// What --version prints: the program, its version and the license line.
std::string version_text(const char* program);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_COMMAND_LINE_H_
