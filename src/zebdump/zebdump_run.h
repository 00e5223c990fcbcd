// One zebdump run, from the command line's arguments to the exit code.
#ifndef KVA2ZEB_ZEBDUMP_ZEBDUMP_RUN_H_
#define KVA2ZEB_ZEBDUMP_ZEBDUMP_RUN_H_

#include <string>
#include <vector>

#include "host/host.h"

namespace kva2zeb {

constexpr int kDumpExitDone = 0;
constexpr int kDumpExitUnsound = 1;  // the file fails a check
constexpr int kDumpExitTrouble = 2;  // usage, or a file not opened or written

struct DumpResult {
  int exit_code = kDumpExitDone;
  // Standard output: UTF-8 text for people, or with exact set the bytes of
  // a list, which must reach the file they are sent to unchanged.
  std::string out;
  bool exact = false;
  std::string error;  // one line of UTF-8 for standard error, when not empty
  std::vector<std::string> warnings;  // lines of UTF-8 before it
};

// The name that messages and the output give standard input.
constexpr const char* kStandardInputName = "standard input";

// args holds the arguments after the program's name. Before a --, every
// argument that begins with - (but - alone) is an option; -h, --help, -V
// and --version among them touch no file, whatever else is given. Without
// a FILE the data file is the converter's, found through the drives.
// The host's standard_input is what FILE - reads, its creator what makes
// the files of --icons, and its shell whether /? asks for the help.
DumpResult run_zebdump(const std::vector<std::string>& args, const Host& host);

}  // namespace kva2zeb

#endif  // KVA2ZEB_ZEBDUMP_ZEBDUMP_RUN_H_
