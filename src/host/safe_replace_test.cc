#include "host/safe_replace.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "host/replace_refusal.h"
#include "host/temporary_name.h"
#include "platform/host_file_system.h"
#include "platform/host_interrupts.h"
#include "testing/fake_file_system.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

class SafeReplaceTest : public testing::Test {
 protected:
  HostFileSystem host_;
  HostInterrupts interrupts_;
  HostFileCreator creator_;
  TempDir dir_;
};

TEST_F(SafeReplaceTest, KeepsModeAndLeavesNoTemporaryFile) {
  write_file(dir_ / "data", "old");
  fs::permissions(dir_ / "data", fs::perms(0604));
  std::string err;
  ASSERT_TRUE(replace_host_file(&host_, &interrupts_, dir_ / "data", "new",
                                nullptr, &err))
      << err;
  EXPECT_EQ(read_file(dir_ / "data"), "new");
  if (!kWindowsHost) {
    EXPECT_EQ(fs::status(dir_ / "data").permissions(), fs::perms(0604));
  }
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"data"});
}

TEST_F(SafeReplaceTest, KeepsOwnerAndGroupWhenRootReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX owner and group";
#else
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  write_file(dir_ / "data", "old");
  ASSERT_EQ(chown((dir_ / "data").c_str(), 1234, 5678), 0);
  std::string err;
  ASSERT_TRUE(replace_host_file(&host_, &interrupts_, dir_ / "data", "new",
                                nullptr, &err))
      << err;
  struct stat st;
  ASSERT_EQ(stat((dir_ / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
#endif
}

// Set-group-ID and sticky bits are the old file's too, where this process
// may set them on a file at all.
TEST_F(SafeReplaceTest, KeepsSetGroupIdAndStickyBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX mode";
#else
  int tried = 0;
  for (mode_t mode : {02644u, 01644u, 03750u, 06755u}) {
    const std::string data = dir_ / "data";
    write_file(data, "old");
    struct stat st;
    if (chmod(data.c_str(), mode) != 0 || stat(data.c_str(), &st) != 0 ||
        (st.st_mode & 07777) != mode) {
      continue;
    }
    ++tried;
    std::string err;
    ASSERT_TRUE(
        replace_host_file(&host_, &interrupts_, data, "new", nullptr, &err))
        << err;
    ASSERT_EQ(stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read_file(data), "new");
  }
  if (tried == 0) GTEST_SKIP() << "this process may set none of the bits";
#endif
}

// Any write by a user without root's rights clears a file's set-ID bits;
// the replace still gives the new file the old one's. Where the tests run
// as root, a child process becomes such a user.
TEST_F(SafeReplaceTest, KeepsSetIdBitsForAUserWithoutRootsRights) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no POSIX mode";
#else
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t kNobody = 65534;
  const std::string data = dir_ / "data";
  write_file(data, "old");
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(chown(data.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(data.c_str(), 06754), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string err;
    const bool replaced =
        setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
        setuid(kNobody) == 0 &&
        replace_host_file(&host_, &interrupts_, data, "new", nullptr, &err);
    _exit(replaced ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat st;
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06754u) << std::oct << st.st_mode;
  EXPECT_EQ(read_file(data), "new");
#endif
}

TEST_F(SafeReplaceTest, ReplacesTheTargetOfALink) {
  if (kWindowsHost) {
    GTEST_SKIP() << "Windows replaces a file where it is named, links kept";
  }
  fs::create_directory(dir_.path() / "real");
  write_file(dir_ / "real/data", "old");
  // A killed run's temporary file lies next to the target, not the link,
  // whose directory the caller listed.
  write_file(dir_ / "real/.data.abc123", "killed run");
  fs::create_symlink("real/data", dir_.path() / "link");
  std::string err;
  DirectoryNames listed;
  ASSERT_TRUE(host_.list_directory(dir_.path().string(), &listed, &err)) << err;
  ASSERT_TRUE(replace_host_file(&host_, &interrupts_, dir_ / "link", "new",
                                &listed, &err))
      << err;
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "link"));
  EXPECT_EQ(read_file(dir_ / "real/data"), "new");
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"link", "real"}));
  EXPECT_EQ(names_in(dir_.path() / "real"), std::set<std::string>{"data"});
}

TEST_F(SafeReplaceTest, FailureChangesNothing) {
  write_file(dir_ / "readonly", "old");
  fs::permissions(dir_ / "readonly", fs::perms(0444));
  fs::create_directory(dir_.path() / "dir");
  const std::string missing_dir = dir_ / "missing/data";
  for (const std::string& target :
       {dir_ / "readonly", dir_ / "dir", missing_dir}) {
    std::string err;
    EXPECT_FALSE(
        replace_host_file(&host_, &interrupts_, target, "new", nullptr, &err))
        << target;
    EXPECT_NE(err.find(target.substr(0, target.find_last_of("/\\"))),
              std::string::npos)
        << err;
  }
  EXPECT_EQ(read_file(dir_ / "readonly"), "old");
  EXPECT_TRUE(fs::is_empty(dir_.path() / "dir"));
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"dir", "readonly"}));
}

// Deeper than the 260 characters that plain Windows paths hold.
TEST_F(SafeReplaceTest, ReplacesInADeepDirectory) {
  std::string dir = dir_ / "";
  std::string err;
  for (int i = 0; i < 6; ++i) {
    dir += std::string(60, static_cast<char>('a' + i)) + "/";
    ASSERT_TRUE(creator_.create_directory(dir, &err)) << err;
  }
  const std::string data = dir + "data";
  ASSERT_TRUE(
      replace_host_file(&host_, &interrupts_, data, "old", nullptr, &err))
      << err;
  ASSERT_TRUE(
      replace_host_file(&host_, &interrupts_, data, "new", nullptr, &err))
      << err;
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
  EXPECT_EQ(names.block(), std::string("data", 5));
}

// The temporary files of killed runs are removed; one that a running replace
// still writes, or a name that merely looks alike, is left.
TEST_F(SafeReplaceTest, RemovesOnlyAbandonedTemporaryFiles) {
  write_file(dir_ / "data", "old");
  write_file(dir_ / ".data.abc123", "killed run");
  write_file(dir_ / ".data.abc1234", "not ours");
  std::string running, err;
  std::unique_ptr<OutputFile> claimed =
      host_.create_temporary(dir_.path().string(), "data", &running, &err);
  ASSERT_NE(claimed, nullptr) << err;
  ASSERT_TRUE(replace_host_file(&host_, &interrupts_, dir_ / "data", "new",
                                nullptr, &err))
      << err;
  EXPECT_EQ(read_file(dir_ / "data"), "new");
  EXPECT_EQ(names_in(dir_.path()),
            (std::set<std::string>{"data", ".data.abc1234",
                                   fs::path(running).filename().string()}));
}

// A replace takes for a temporary file of its own only a dot, the file's
// name, a dot and a suffix of the suffix's size.
TEST(TemporaryName, TellsTheNamesItBuilds) {
  EXPECT_EQ(temporary_name("data", "abc123"), ".data.abc123");
  EXPECT_TRUE(
      is_temporary_name(temporary_name("data", temporary_suffix()), "data"));
  for (const char* other :
       {".data.abc12", ".data.abc1234", "xdata.abc123", ".datax.abc12",
        ".data_abc123", ".dat.abc1234", "data.abc1234", ".DATA.abc123"}) {
    EXPECT_FALSE(is_temporary_name(other, "data")) << other;
  }
}

// The new file reaches the disk before its name replaces the old one, and
// the rename before the replace ends; abandoned temporary files go first.
TEST(SafeReplaceSteps, SyncsTheTemporaryFileBeforeItsRename) {
  FakeFileSystem fs;
  fs.add_file("/d/data", "old");
  fs.add_file("/d/.data.abc123", "killed run");
  std::string err;
  ASSERT_TRUE(replace_host_file(&fs, &fs, "/d/data", "new", nullptr, &err))
      << err;
  const std::string temp =
      "/d/" + temporary_name("data", std::string(TEMPORARY_SUFFIX_SIZE, 'T'));
  EXPECT_EQ(fs.calls, (std::vector<std::string>{
                          "remove /d/.data.abc123",
                          "create_temporary " + temp,
                          "write " + temp,
                          "copy_attributes_from /d/data to " + temp,
                          "sync " + temp,
                          "close " + temp,
                          "rename " + temp + " to /d/data",
                          "sync_directory /d/",
                      }));
  EXPECT_EQ(fs.files.at("/d/data"), "new");
  EXPECT_EQ(fs.files.count("/d/.data.abc123"), 0u);
}

// A check makes the replace's checks and no call that changes a file, not
// even the sweep of abandoned temporary files.
TEST(SafeReplaceSteps, CheckChangesNothing) {
  FakeFileSystem fs;
  fs.add_file("/d/data", "old");
  fs.add_file("/d/.data.abc123", "killed run");
  fs.add_directory("/d/data.dir");
  std::string dir, err;
  ASSERT_TRUE(check_host_replace(&fs, "/d/data", &dir, &err)) << err;
  EXPECT_EQ(dir, "/d/");
  ASSERT_TRUE(check_host_replace(&fs, "/d/new", &dir, &err)) << err;
  EXPECT_EQ(fs.calls, std::vector<std::string>{});
  EXPECT_EQ(fs.files.count("/d/.data.abc123"), 1u);

  EXPECT_FALSE(check_host_replace(&fs, "/d/data.dir", &dir, &err));
  EXPECT_EQ(err, "cannot replace /d/data.dir: it is a directory");
  EXPECT_FALSE(check_host_replace(&fs, "/e/data", &dir, &err));
  EXPECT_EQ(err, "cannot replace /e/data: /e/ does not exist");
}

TEST(MakeWritableCommand, SaysItAsTheHostsShellTakesIt) {
  EXPECT_EQ(make_writable_command("/d/data", '/'), "chmod u+w /d/data");
  EXPECT_EQ(make_writable_command("/my d/data", '/'), "chmod u+w '/my d/data'");
  EXPECT_EQ(make_writable_command("C:\\d\\data", '\\'),
            "attrib -r C:\\d\\data");
  EXPECT_EQ(make_writable_command("C:\\my d\\data", '\\'),
            "attrib -r \"C:\\my d\\data\"");
}

// A listing that the caller has made in this run is swept instead of a new
// one; one of another directory than the file's, where a link leads, is not.
TEST(SafeReplaceSteps, SweepsAmongTheCallersListing) {
  FakeFileSystem fs;
  fs.add_file("/d/data", "old");
  fs.add_file("/d/.data.abc123", "killed run, listed");
  fs.add_file("/d/.data.def456", "killed since the listing");
  DirectoryNames listed;
  listed.add("data");
  listed.add(".data.abc123");
  std::string err;
  ASSERT_TRUE(replace_host_file(&fs, &fs, "/d/data", "new", &listed, &err))
      << err;
  EXPECT_EQ(fs.listings.count("/d/"), 0u);
  EXPECT_EQ(fs.files.count("/d/.data.abc123"), 0u);
  EXPECT_EQ(fs.files.count("/d/.data.def456"), 1u);
}

}  // namespace
}  // namespace kva2zeb
