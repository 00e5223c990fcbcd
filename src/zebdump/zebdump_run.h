// One zebdump run, from the command line's arguments to the exit code.
#ifndef KVA2ZEB_ZEBDUMP_ZEBDUMP_RUN_H_
#define KVA2ZEB_ZEBDUMP_ZEBDUMP_RUN_H_

#include <cstddef>
#include <string>
#include <vector>

#include "drives/dos_drive.h"
#include "host/environment.h"
#include "host/file_creator.h"
#include "host/file_system.h"
#include "host/host_seams.h"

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

// What a run takes from its host beside the files and drives.
struct ZebdumpHost {
  bool windows = false;  // /? asks for the help, as Windows programs do
  InputFile* standard_input = nullptr;  // what FILE - reads
  FileCreator* creator = nullptr;       // what makes the icon files
};

// The process's standard input, read in binary.
class StandardInput : public InputFile {
 public:
  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override;

 private:
  bool exact_ = false;
};

// The name that messages and the output give standard input.
constexpr const char* kStandardInputName = "standard input";

// args holds the arguments after the program's name. Before a --, every
// argument that begins with - (but - alone) is an option; -h, --help, -V
// and --version among them touch no file, whatever else is given. Without
// a FILE the data file is the converter's, found through the drives.
DumpResult run_zebdump(const std::vector<std::string>& args, HostSeams seams,
                       const Environment& env, const ZebdumpHost& host);

}  // namespace kva2zeb

#endif  // KVA2ZEB_ZEBDUMP_ZEBDUMP_RUN_H_
