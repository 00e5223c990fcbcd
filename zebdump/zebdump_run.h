// One zebdump run, from the command line's arguments to the exit code.
#ifndef ZEBDUMP_ZEBDUMP_RUN_H_
#define ZEBDUMP_ZEBDUMP_RUN_H_

#include <string>
#include <vector>

#include "dos_drive.h"
#include "file_system.h"

namespace kva2zeb {

constexpr int DUMP_EXIT_DONE = 0;
constexpr int DUMP_EXIT_UNSOUND = 1;  // the file fails a check
constexpr int DUMP_EXIT_TROUBLE = 2;  // usage, or a file not opened or written

struct DumpResult {
  int exit_code = DUMP_EXIT_DONE;
  std::string out;    // standard output
  std::string error;  // one line for standard error, when not empty
};

// args holds the arguments after the program's name. Without a FILE the
// data file is the converter's, found through the drives. --help or
// --version as the sole argument touches no file.
DumpResult run_zebdump(const std::vector<std::string>& args, FileSystem* fs,
                       const DriveRoots& roots);

}  // namespace kva2zeb

#endif  // ZEBDUMP_ZEBDUMP_RUN_H_
