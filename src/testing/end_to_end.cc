/*
 * Gives each test a fresh drive C: tree and runs programs against it. run_program fills in the
 * defaults, leaves starting and waiting to the host's run_and_wait, and then gathers the output
 * from files in base_, outside the tree.
 */
#include "testing/end_to_end.h"

#include "testing/end_to_end_platform.h"

namespace kva2zeb {

namespace fs = std::filesystem;

void EndToEndTest::SetUp() {
  base_ = temp_.path();
  drive_c_ = base_ / "c";
  fs::create_directories(drive_c_ / "_dat");
  fs::create_directories(drive_c_ / "ICONS");
}

void EndToEndTest::write(const fs::path& relative,
                         const std::string& contents) {
  fs::create_directories((drive_c_ / relative).parent_path());
  write_file(drive_c_ / relative, contents);
}

std::string EndToEndTest::read(const fs::path& path) { return read_file(path); }

Outcome EndToEndTest::run_program(const char* program,
                                  const std::vector<std::string>& args,
                                  RunOptions options) {
  if (options.cwd.empty()) options.cwd = drive_c_;
  const fs::path out =
      options.stdout_path.empty() ? base_ / "stdout" : options.stdout_path;
  const fs::path err = base_ / "stderr";
  Outcome outcome;
  outcome.exit_code =
      run_and_wait(program, args, options, out, err, &outcome.out);
  // A terminal's bytes are already in outcome.out. Output sent to the test's own stdout_path is
  // not read back, so out stays empty.
  if (!options.stdout_terminal && options.stdout_path.empty()) {
    outcome.out = read(out);
  }
  outcome.err = standard_error_lines(read(err));
  return outcome;
}

}  // namespace kva2zeb
