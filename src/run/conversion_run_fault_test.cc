// Every call that a whole conversion makes of the host's file system fails
// in turn, on a real tree: whatever fails, the run ends in 0, 99 or 255, an
// old data file survives every failure unchanged, and no temporary file is
// ever left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "run/conversion_run.h"
#include "run/data_file.h"
#include "testing/fake_environment.h"
#include "testing/faulty_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

TEST(ConversionRunFaults, EveryFailingCallLeavesOldOrWholeNewFile) {
  const std::string old_data = "the old data file";
  int faults = 0;
  for (int fail_at = 1;; ++fail_at) {
    TempDir tree;
    const fs::path dat = tree.path() / "_DAT";
    fs::create_directories(dat);
    fs::create_directories(tree.path() / "Icons");
    write_file(
        dat / "DOSAPP.LST",
        "Editor,1,0,2,C:\\TOOLS\\EDITOR.EXE /N\r\nCalc,0,0,1,CALC.COM\r\n");
    write_file(dat / "DOSMGR.DAT", old_data);
    fs::permissions(dat / "DOSMGR.DAT", fs::perms(0640));
    write_file(tree.path() / "Icons/EDITOR.icn", std::string(200, 'e'));
    write_file(tree.path() / "Icons/calc.ICN", std::string(200, 'c'));

    HostSystem host;
    FaultyFileSystem faulty(&host.files, fail_at);
    FakeEnvironment env;
    env.variables["KVA2ZEB_DRIVE_C"] = tree.path().generic_string();
    RunResult result = run_conversion(
        {"C:\\ICONS"}, {&faulty, &host.images, &host.interrupts}, env);

    const std::string call = faulty.plan().hit() ? faulty.plan().failed_call()
                                                 : std::string("no call");
    SCOPED_TRACE("call " + std::to_string(fail_at) + " fails: " + call);
    EXPECT_EQ(names_in(dat),
              (std::set<std::string>{"DOSAPP.LST", "DOSMGR.DAT"}));
    if (!kWindowsHost) {
      EXPECT_EQ(fs::status(dat / "DOSMGR.DAT").permissions(), fs::perms(0640));
    }
    const std::string data = read_file(dat / "DOSMGR.DAT");
    switch (result.exit_code) {
      case kExitDone: {
        DataHeader header;
        std::string err;
        EXPECT_TRUE(decode_data_file(data, &header, &err)) << err;
        EXPECT_EQ(header.slots.size(), 2u);
        break;
      }
      case kExitListNotOpened:
      case kExitNotConverted:
        EXPECT_EQ(data, old_data);
        EXPECT_FALSE(result.diagnostics.empty());
        break;
      default:
        ADD_FAILURE() << "exit code " << result.exit_code;
    }
    if (!faulty.plan().hit()) {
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
  const std::string old_data = "the old data file";
  for (int fail_at = 1;; ++fail_at) {
    TempDir tree;
    const fs::path dat = tree.path() / "_DAT";
    fs::create_directories(dat);
    fs::create_directories(tree.path() / "Icons");
    write_file(dat / "DOSAPP.LST", "Editor,1,0,2,EDITOR.EXE\r\n");
    write_file(dat / "DOSMGR.DAT", old_data);
    write_file(tree.path() / "Icons/EDITOR.icn", std::string(200, 'e'));

    HostSystem host;
    FaultyFileSystem faulty(&host.files, fail_at);
    FakeEnvironment env;
    env.variables["KVA2ZEB_DRIVE_C"] = tree.path().generic_string();
    RunResult result = run_conversion(
        {"-n", "C:\\ICONS"}, {&faulty, &host.images, &host.interrupts}, env);

    const std::string call = faulty.plan().hit() ? faulty.plan().failed_call()
                                                 : std::string("no call");
    SCOPED_TRACE("call " + std::to_string(fail_at) + " fails: " + call);
    EXPECT_EQ(names_in(dat),
              (std::set<std::string>{"DOSAPP.LST", "DOSMGR.DAT"}));
    EXPECT_EQ(read_file(dat / "DOSMGR.DAT"), old_data);
    EXPECT_FALSE(result.diagnostics.empty());
    if (!faulty.plan().hit()) {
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
