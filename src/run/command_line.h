// The options of both programs, in one table: their spellings, the value
// that follows, and their lines in each program's help; and the one parser
// that reads both programs' arguments against it.
#ifndef KVA2ZEB_RUN_COMMAND_LINE_H_
#define KVA2ZEB_RUN_COMMAND_LINE_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "drives/drive_roots.h"
#include "host/file_system.h"

namespace kva2zeb {

// The project's version, which both programs' --version print first.
extern const char* const kProgramVersion;

// The line after the version in both programs' --version.
constexpr const char* kLicenseLine =
    "MIT License. Copyright (c) 2026 the kva2zeb authors.";

// The programs that an option belongs to.
enum class Program { kKva2zeb, kZebdump };

enum class OptionName {
  kJson,
  kList,
  kIcons,
  kCheck,
  kHelp,
  kVerbose,
  kDryRun,
  kVersion,
  kOptionsEnd,
  kDosboxConf,
  kDrive,
  kPartition,
  kDosboxVersion,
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
  // What follows it, "FILE", "DIR" or "LETTER=PATH", as the next argument,
  // after '=' or, behind a short spelling, in the same argument; nullptr
  // for an option that takes none.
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

// One argument of a command line as read_arguments reads it.
struct Argument {
  enum class Kind { kOperand, kOption, kRefused };
  Kind kind = Kind::kOperand;
  const Option* option = nullptr;  // of kOption
  // The operand, the option's value (empty for one that takes none), or
  // why the command line is refused.
  std::string text;
  // Of kRefused: what to do instead, where there is more to say than the
  // program's pointer to its help.
  std::string next_step;
};

// A command line as read_arguments reads it.
struct Arguments {
  std::vector<Argument> read;  // in the order given
  // The first help or version option, which the program answers whatever
  // else the line holds; nullptr where neither is given.
  const Option* answer = nullptr;
  // What --drive, --partition and --dosbox-conf say.
  DriveOptions drives;
};

// Reads args against program's options as getopt_long reads them: options
// anywhere before "--"; short ones bundled ("-nv"), a short one's value
// after it ("-dC=PATH") or in the next argument; a long one by any prefix
// that no other long option shares, its value after '=' or in the next
// argument. A next argument that looks like an option is no value, so that
// a slip such as "--dosbox-conf --help" names none. slash_help says whether
// /? asks for the help. Every mistake is a kRefused argument where it
// stands; the arguments around it are still read.
Arguments read_arguments(Program program, const std::vector<std::string>& args,
                         bool slash_help);

// Of the --partition options in drives: false, with *err, where one names
// a drive that is no image, as roots and fs show: one that stands for
// nothing, or a directory.
bool check_partition_options(const DriveRoots& roots, FileSystem* fs,
                             std::string* err);

// The lines of program's help that list its options, in the table's order;
// slash_help says whether the help lists /?.
std::string option_help(Program program, bool slash_help);

// The usage lines that begin program's help, operands after its options.
std::string usage_text(Program program, const char* operands);

// What --version prints: the program, its version and the license line.
std::string version_text(const char* program);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_COMMAND_LINE_H_
