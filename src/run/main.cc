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

// Writes a diagnostic to standard error, each of its lines behind the
// program's name.
void print_diagnostic(const std::string& diagnostic) {
  for (const std::string& line : kva2zeb::diagnostic_lines(diagnostic)) {
    std::fprintf(stderr, "kva2zeb: %s\n", line.c_str());
  }
}

// Standard output and standard error, the progress text written as it comes
// where a person watches it.
class ConsoleOutput : public kva2zeb::RunOutput {
 public:
  bool live_console() const override { return live_console_; }

  // The progress, whose names a terminal shows in its own characters.
  void write_console(const std::string& text) override { write(text, true); }

  // The rest of the run's console text, which is not the list's.
  void write_end(const std::string& text) { write(text, false); }

  void write_diagnostics(const std::vector<std::string>& lines) override {
    // A progress line waits for its line end until the next one starts, so
    // on the same terminal a message would go on behind it: the line ends
    // now, and the next one starts without its own.
    if (!lines.empty() && line_open_ && shared_terminal_) {
      write("\n", false);
      line_ended_early_ = true;
    }
    for (const std::string& line : lines) {
      print_diagnostic(line);
    }
  }

 private:
  void write(const std::string& text, bool dos_text) {
    // Once it fails it is not tried again, so that it is reported once; the
    // exit code still tells what became of the data file.
    if (console_failed_ || text.empty()) return;
    const bool skip_line_end = line_ended_early_ && text.front() == '\n';
    line_ended_early_ = false;
    const std::string rest = text.substr(skip_line_end ? 1 : 0);
    line_open_ = text.back() != '\n';
    std::string err;
    if (!(dos_text ? kva2zeb::write_standard_output_dos_text(rest, &err)
                   : kva2zeb::write_standard_output(rest, &err))) {
      console_failed_ = true;
      print_diagnostic(err);
    }
  }

  const bool live_console_ = kva2zeb::standard_output_is_terminal();
  const bool shared_terminal_ = kva2zeb::standard_error_shares_terminal();
  bool console_failed_ = false;
  bool line_open_ = false;         // the last text written ends in no LF
  bool line_ended_early_ = false;  // by write_diagnostics, for a message
};

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args = kva2zeb::host_arguments(argc, argv);
    kva2zeb::HostSystem system;
    // Said as it happens, so that a long wait for an image has its reason.
    system.images.lock_wait_notice = [](const std::string& text) {
      print_diagnostic(text);
    };
    ConsoleOutput output;
    kva2zeb::RunResult result =
        kva2zeb::run_conversion(args, system.host(), &output);
    output.write_end(result.console);
    output.write_diagnostics(result.diagnostics);
    return result.exit_code;
  } catch (const std::bad_alloc&) {
    std::fputs("kva2zeb: out of memory\n", stderr);
    return kva2zeb::kExitNotConverted;
  }
}
