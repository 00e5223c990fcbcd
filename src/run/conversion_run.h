// One conversion run, from the command line's arguments to the exit code.
#ifndef KVA2ZEB_RUN_CONVERSION_RUN_H_
#define KVA2ZEB_RUN_CONVERSION_RUN_H_

#include <string>
#include <vector>

#include "formats/app_list.h"
#include "host/host.h"

namespace kva2zeb {

constexpr int kExitDone = 0;
constexpr int kExitListNotOpened = 99;
constexpr int kExitNotConverted = 255;  // usage error or no data file

struct RunResult {
  int exit_code = kExitDone;
  std::string console;                   // standard output, byte for byte
  std::vector<std::string> diagnostics;  // lines for standard error
};

// Where a run sends its texts while it runs, so that a slow drive shows
// each record as it is converted.
class RunOutput {
 public:
  virtual ~RunOutput() = default;
  // Whether the progress text goes out a line at a time, as each record is
  // converted, with one line end to close the run's output; otherwise it
  // waits in RunResult::console for one write at the end.
  virtual bool live_console() const = 0;
  virtual void write_console(const std::string& text) = 0;
  // Lines for standard error, as they come; the rest wait in
  // RunResult::diagnostics.
  virtual void write_diagnostics(const std::vector<std::string>& lines) = 0;
};

// Appends to *console the progress text printed before entry i is
// converted.
void append_progress_line(std::size_t i, const ListEntry& entry,
                          std::string* console);

// Converts the list into the data file, the icons taken from the directory
// that the command line names; args holds the arguments after the
// program's name. The drives are what the host's environment and the DOSBox
// configuration file that the command line or the environment names say.
// With live, texts go there as the run makes them, and RunResult holds only
// those not yet sent.
RunResult run_conversion(const std::vector<std::string>& args, const Host& host,
                         RunOutput* live = nullptr);

}  // namespace kva2zeb

#endif  // KVA2ZEB_RUN_CONVERSION_RUN_H_
