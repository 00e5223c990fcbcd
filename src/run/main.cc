// kva2zeb: converts the DOS application list into the manager data file.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/host_console.h"
#include "platform/host_system.h"
#include "run/conversion_run.h"
#include "run/run_report.h"

namespace {

// Standard output and standard error, the progress text written as it comes
// where a person watches it.
class ConsoleOutput : public kva2zeb::RunOutput {
 public:
  bool live_console() const override { return live_console_; }

  void write_console(const std::string& text) override {
    // Once it fails it is not tried again, so that it is reported once; the
    // exit code still tells what became of the data file.
    if (console_failed_) return;
    if (std::string err; !kva2zeb::write_standard_output(text, &err)) {
      console_failed_ = true;
      std::fputs(kva2zeb::diagnostic_text("kva2zeb", err).c_str(), stderr);
    }
  }

  void write_diagnostics(const std::vector<std::string>& lines) override {
    for (const std::string& line : lines) {
      std::fputs(kva2zeb::diagnostic_text("kva2zeb", line).c_str(), stderr);
    }
  }

 private:
  const bool live_console_ = kva2zeb::standard_output_is_terminal();
  bool console_failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args = kva2zeb::host_arguments(argc, argv);
    kva2zeb::HostSystem system;
    ConsoleOutput output;
    kva2zeb::RunResult result =
        kva2zeb::run_conversion(args, system.host(), &output);
    output.write_console(result.console);
    output.write_diagnostics(result.diagnostics);
    return result.exit_code;
  } catch (const std::bad_alloc&) {
    std::fputs("kva2zeb: out of memory\n", stderr);
    return kva2zeb::kExitNotConverted;
  }
}
