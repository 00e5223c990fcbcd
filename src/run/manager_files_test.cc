/*
 * Tests the fixed-path functions against a fake file system whose drive C: is the host directory
 * /c, so that both the host files and the error texts can be compared exactly.
 */
#include "run/manager_files.h"

#include <gtest/gtest.h>

#include "testing/fake_drive_roots.h"
#include "testing/fake_file_system.h"

namespace kva2zeb {
namespace {

// A list file on a fake drive C: at /c.
class ReadAppListTest : public testing::Test {
 protected:
  ReadAppListTest() : drives_(&fs_, fake_drive_c()) {}

  // Must stay ahead of drives_, which takes its address: members are built in this order and
  // destroyed in reverse.
  FakeFileSystem fs_;
  DosDrives drives_;
};

TEST_F(ReadAppListTest, MissingListFails) {
  std::vector<ListEntry> table;
  UnreadLines unread;
  std::string err;
  EXPECT_FALSE(read_app_list(&drives_, &table, &unread, &err));
  EXPECT_NE(err.find("/c/_dat/dosapp.lst"), std::string::npos) << err;
}

TEST_F(ReadAppListTest, ReadErrorFails) {
  fs_.add_file("/c/_dat/dosapp.lst", "A\nB\nC\n");
  fs_.read_error_after["/c/_dat/dosapp.lst"] = 2;
  std::vector<ListEntry> table;
  UnreadLines unread;
  std::string err;
  EXPECT_FALSE(read_app_list(&drives_, &table, &unread, &err));
  EXPECT_EQ(err, "c:\\_dat\\dosapp.lst: fake read error");
}

TEST(WriteDataFile, GoesToTheFixedPathThroughTheDrives) {
  FakeFileSystem fs;
  fs.add_file("/c/_DAT/DOSMGR.DAT", "old");
  DosDrives drives(&fs, fake_drive_c());
  std::string err;
  ASSERT_TRUE(write_data_file(DataFile{}, &drives, &err)) << err;
  EXPECT_EQ(fs.files["/c/_DAT/DOSMGR.DAT"], encode_data_file(DataFile{}));
  // A single file shows that the old one was replaced under its own spelling, with nothing left
  // beside it.
  EXPECT_EQ(fs.files.size(), 1u);
}

}  // namespace
}  // namespace kva2zeb
