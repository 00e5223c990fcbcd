// Every call that a whole conversion makes of the host's file system fails
// in turn, on a real tree: whatever fails, the run ends in 0, 99 or 255, an
// old data file survives every failure unchanged, and no temporary file is
// ever left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "formats/data_file.h"
#include "platform/host_system.h"
#include "run/conversion_run.h"
#include "testing/fake_environment.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

const std::string kOldData = "the old data file";

// Drive C: with the list, the old data file and 200 bytes of icon in each
// of the named icon files.
void make_tree(const fs::path& root, const std::string& list,
               const std::vector<std::string>& icons) {
  fs::create_directories(root / "_DAT");
  fs::create_directories(root / "Icons");
  write_file(root / "_DAT/DOSAPP.LST", list);
  write_file(root / "_DAT/DOSMGR.DAT", kOldData);
  for (const std::string& icon : icons) {
    write_file(root / "Icons" / icon, std::string(200, icon[0]));
  }
}

// A run on drive C: at root whose fail_at-th call of the file system fails.
struct FaultedRun {
  RunResult result;
  bool hit = false;  // false once the run makes fewer calls than fail_at
  std::string call;  // the call that failed
};

FaultedRun run_failing_at(const fs::path& root,
                          const std::vector<std::string>& args, int fail_at) {
  HostSystem system;
  FaultyFileSystem faulty(&system.files, fail_at);
  FakeEnvironment env;
  env.variables["KVA2ZEB_DRIVE_C"] = root.generic_string();
  Host host = system.host();
  host.files = &faulty;
  host.environment = &env;
  FaultedRun run;
  run.result = run_conversion(args, host);
  run.hit = faulty.plan().hit();
  run.call = run.hit ? faulty.plan().failed_call() : std::string("no call");
  return run;
}

TEST(ConversionRunFaults, EveryFailingCallLeavesOldOrWholeNewFile) {
  int faults = 0;
  for (int fail_at = 1;; ++fail_at) {
    TempDir tree;
    const fs::path dat = tree.path() / "_DAT";
    make_tree(tree.path(),
              "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r\n"
              "Calc,0,0,1,CALC.COM\r\n",
              {"EDITOR.icn", "calc.ICN"});
    fs::permissions(dat / "DOSMGR.DAT", fs::perms(0640));

    const FaultedRun run = run_failing_at(tree.path(), {"C:\\ICONS"}, fail_at);
    const RunResult& result = run.result;
    SCOPED_TRACE("call " + std::to_string(fail_at) + " fails: " + run.call);
    EXPECT_EQ(names_in(dat),
              (std::set<std::string>{"DOSAPP.LST", "DOSMGR.DAT"}));
    if (!kWindowsHost) {
      EXPECT_EQ(fs::status(dat / "DOSMGR.DAT").permissions(), fs::perms(0640));
    }
    const std::string data = read_file(dat / "DOSMGR.DAT");
    switch (result.exit_code) {
      case kExitDone: {
        DataFile header;
        std::string err;
        EXPECT_TRUE(decode_data_file(data, &header, &err)) << err;
        EXPECT_EQ(header.slots.size(), 2u);
        break;
      }
      case kExitListNotOpened:
      case kExitNotConverted:
        EXPECT_EQ(data, kOldData);
        EXPECT_FALSE(result.diagnostics.empty());
        break;
      default:
        ADD_FAILURE() << "exit code " << result.exit_code;
    }
    if (!run.hit) {
      EXPECT_EQ(result.exit_code, kExitDone);
      EXPECT_EQ(result.diagnostics, std::vector<std::string>{});
      break;
    }
    ++faults;
    ASSERT_LT(fail_at, 1000) << "the run never ends without a fault";
  }
  // The replace's own steps are among them: temporary file, attributes,
  // write, flush, close and rename.
  EXPECT_GT(faults, 10);
}

// A dry run that meets a failing call says so like the run; none changes a
// file, whatever fails.
TEST(ConversionRunFaults, DryRunNeverWritesWhateverFails) {
  for (int fail_at = 1;; ++fail_at) {
    TempDir tree;
    const fs::path dat = tree.path() / "_DAT";
    make_tree(tree.path(), "Editor,1,0,2,EDITOR.EXE\r\n", {"EDITOR.icn"});

    const FaultedRun run =
        run_failing_at(tree.path(), {"-n", "C:\\ICONS"}, fail_at);
    const RunResult& result = run.result;
    SCOPED_TRACE("call " + std::to_string(fail_at) + " fails: " + run.call);
    EXPECT_EQ(names_in(dat),
              (std::set<std::string>{"DOSAPP.LST", "DOSMGR.DAT"}));
    EXPECT_EQ(read_file(dat / "DOSMGR.DAT"), kOldData);
    EXPECT_FALSE(result.diagnostics.empty());
    if (!run.hit) {
      EXPECT_EQ(result.exit_code, kExitDone);
      ASSERT_EQ(result.diagnostics.size(), 1u);
      EXPECT_EQ(result.diagnostics[0].rfind(
                    "dry run: C:\\_DAT\\DOSMGR.DAT not replaced; not "
                    "checked: ",
                    0),
                0u)
          << result.diagnostics[0];
      break;
    }
    ASSERT_LT(fail_at, 1000) << "the run never ends without a fault";
  }
}

}  // namespace
}  // namespace kva2zeb
