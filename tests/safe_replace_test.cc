/*
 * Runs replace_file on real files through HostFileSystem and checks both what the target then
 * holds and which names are left beside it. Each test has a fresh temporary directory, and names()
 * is compared with an exact set, so a stray temporary file fails the test just as wrong contents
 * do. The cases go from what a replace must keep, such as mode, owner and links, to failures that
 * must leave the disk as it was. Where the host or user cannot show a property, the test skips it.
 */
#include "safe_replace.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "test_support.h"

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

class SafeReplaceTest : public testing::Test {
 protected:
  // Lists the top level only: a subdirectory counts as one name and its contents do not appear.
  std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      found.insert(entry.path().filename().string());
    }
    return found;
  }

  HostFileSystem host_;
  TempDir dir_;
};

TEST_F(SafeReplaceTest, KeepsModeAndLeavesNoTemporaryFile) {
  write_file(dir_ / "data", "old");
  // A private temporary file would have 0600 and a new file under the common umask 022 would have
  // 0644, so finding 0604 afterwards shows that the mode was carried over.
  fs::permissions(dir_ / "data", fs::perms(0604));
  std::string err;
  ASSERT_TRUE(replace_file(&host_, dir_ / "data", "new", nullptr, &err)) << err;
  EXPECT_EQ(read_file(dir_ / "data"), "new");
  if (!kWindowsHost) {
    EXPECT_EQ(fs::status(dir_ / "data").permissions(), fs::perms(0604));
  }
  EXPECT_EQ(names(), std::set<std::string>{"data"});
}

TEST_F(SafeReplaceTest, KeepsOwnerAndGroupWhenRootReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX owner and group";
#else
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  write_file(dir_ / "data", "old");
  // chown takes bare numbers, so no such user need exist. The two differ, so a swapped owner and
  // group would show.
  ASSERT_EQ(chown((dir_ / "data").c_str(), 1234, 5678), 0);
  std::string err;
  ASSERT_TRUE(replace_file(&host_, dir_ / "data", "new", nullptr, &err)) << err;
  struct stat st;
  ASSERT_EQ(stat((dir_ / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
#endif
}

TEST_F(SafeReplaceTest, ReplacesTheTargetOfALink) {
  if (kWindowsHost) {
    GTEST_SKIP() << "Windows replaces a file where it is named, links kept";
  }
  fs::create_directory(dir_.path() / "real");
  write_file(dir_ / "real/data", "old");
  // The link's text is relative to the directory that holds the link, not to the working directory
  // of the test.
  fs::create_symlink("real/data", dir_.path() / "link");
  std::string err;
  ASSERT_TRUE(replace_file(&host_, dir_ / "link", "new", nullptr, &err)) << err;
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link"));
  EXPECT_EQ(read_file(dir_ / "real/data"), "new");
  EXPECT_EQ(names(), (std::set<std::string>{"link", "real"}));
}

TEST_F(SafeReplaceTest, FailureChangesNothing) {
  write_file(dir_ / "readonly", "old");
  fs::permissions(dir_ / "readonly", fs::perms(0444));
  fs::create_directory(dir_.path() / "dir");
  const std::string missing_dir = dir_ / "missing/data";
  for (const std::string& target :
       {dir_ / "readonly", dir_ / "dir", missing_dir}) {
    std::string err;
    EXPECT_FALSE(replace_file(&host_, target, "new", nullptr, &err)) << target;
    // The message must hold the target's directory: the test's own for the first two targets, and
    // the one ending in /missing for the third.
    EXPECT_NE(err.find(target.substr(0, target.rfind('/'))), std::string::npos)
        << err;
  }
  EXPECT_EQ(read_file(dir_ / "readonly"), "old");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "dir"));
  EXPECT_EQ(names(), (std::set<std::string>{"dir", "readonly"}));
}

// Deeper than the 260 characters that plain Windows paths hold.
TEST_F(SafeReplaceTest, ReplacesInADeepDirectory) {
  std::string dir = dir_ / "";
  std::string err;
  for (int i = 0; i < 6; ++i) {
    // Each round adds 61 characters, so six rounds add 366, past 260 even before the temporary
    // directory is counted.
    dir += std::string(60, static_cast<char>('a' + i)) + "/";
    ASSERT_TRUE(host_.create_directory(dir, &err)) << err;
  }
  const std::string data = dir + "data";
  // Nothing exists at data yet, so this call creates the file and the next one replaces it.
  ASSERT_TRUE(replace_file(&host_, data, "old", nullptr, &err)) << err;
  ASSERT_TRUE(replace_file(&host_, data, "new", nullptr, &err)) << err;
  Lookup found = Lookup::kFailed;
  std::string name;
  std::unique_ptr<InputFile> in =
      host_.open_for_reading(data, &found, &name, &err);
  ASSERT_NE(in, nullptr) << err;
  std::string contents;
  ASSERT_TRUE(read_up_to(in.get(), 10, &contents, &err)) << err;
  EXPECT_EQ(contents, "new");
  DirectoryNames names;
  ASSERT_TRUE(host_.list_directory(dir, &names, &err)) << err;
  // The five bytes are the four letters and the NUL that ends the literal, so equality also rules
  // out a second name.
  EXPECT_EQ(names.block(), std::string("data", 5));
}

// The temporary files of killed runs are removed; one that a running replace
// still writes, or a name that merely looks alike, is left.
TEST_F(SafeReplaceTest, RemovesOnlyAbandonedTemporaryFiles) {
  write_file(dir_ / "data", "old");
  write_file(dir_ / ".data.abc123", "killed run");
  // Seven characters follow the prefix here, against six in the name above that is removed.
  write_file(dir_ / ".data.abc1234", "not ours");
  std::string running, err;
  // claimed stays alive through the replace below and so plays the part of another run in the
  // middle of its work.
  std::unique_ptr<OutputFile> claimed =
      host_.create_temporary(dir_.path().string(), ".data.", &running, &err);
  ASSERT_NE(claimed, nullptr) << err;
  ASSERT_TRUE(replace_file(&host_, dir_ / "data", "new", nullptr, &err)) << err;
  EXPECT_EQ(read_file(dir_ / "data"), "new");
  EXPECT_EQ(names(),
            (std::set<std::string>{"data", ".data.abc1234",
                                   fs::path(running).filename().string()}));
}

}  // namespace
}  // namespace kva2zeb
