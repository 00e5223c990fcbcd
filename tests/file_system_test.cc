/*
 * Checks HostFileSystem against a real directory: opening for reading, replacing and creating
 * files. SetUp gives each test a fresh directory under /tmp, and TearDown deletes it with all its
 * contents. Tests prepare files with put and std::filesystem, act through host_, then inspect the
 * outcome with contents_of and entries, which bypass host_ and so judge it independently.
 */
#include "file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

class HostFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array, not a pointer to a
    // literal.
    char dir[] = "/tmp/kva2zeb-fs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) { return (dir_ / name).string(); }

  void put(const char* name, const std::string& contents) {
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before put returns.
    std::ofstream(dir_ / name, std::ios::binary) << contents;
  }

  std::string contents_of(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  std::size_t entries() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  HostFileSystem host_;
  fs::path dir_;
};

TEST_F(HostFileSystemTest, OpensOnlyRegularFiles) {
  put("file", "abc");
  fs::create_directory(dir_ / "dir");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::string err;
  std::unique_ptr<InputFile> file = host_.open_for_reading(path("file"), &err);
  ASSERT_NE(file, nullptr) << err;
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->read(buffer, sizeof buffer, &got, &err));
  EXPECT_EQ(std::string(buffer, got), "abc");

  // A FIFO with no writer would stall a plain open.
  for (const char* name : {"dir", "fifo", "missing"}) {
    err.clear();
    EXPECT_EQ(host_.open_for_reading(path(name), &err), nullptr) << name;
    EXPECT_NE(err.find(path(name)), std::string::npos) << err;
  }
}

TEST_F(HostFileSystemTest, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
  put("data", "old");
  // An unusual mode: a new file would commonly get 0644 or 0600, so finding 0604 afterwards shows
  // that it was carried over.
  fs::permissions(dir_ / "data", fs::perms(0604));
  std::string err;
  ASSERT_TRUE(host_.replace_file(path("data"), "new", &err)) << err;
  EXPECT_EQ(contents_of("data"), "new");
  EXPECT_EQ(fs::status(dir_ / "data").permissions(), fs::perms(0604));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(HostFileSystemTest, FailedReplaceChangesNothing) {
  put("readonly", "old");
  // The directory stays writable, so a bare rename over this file would succeed; the refusal has
  // to come from the file's own mode.
  fs::permissions(dir_ / "readonly", fs::perms(0444));
  fs::create_directory(dir_ / "dir");
  const std::string missing_dir = path("missing") + "/data";
  for (const std::string& target : {path("readonly"), path("dir"), missing_dir}) {
    std::string err;
    EXPECT_FALSE(host_.replace_file(target, "new", &err)) << target;
    // Drops the last component: for "missing/data" the message must name the path up to "missing".
    EXPECT_NE(err.find(target.substr(0, target.rfind('/'))), std::string::npos)
        << err;
  }
  EXPECT_EQ(contents_of("readonly"), "old");
  EXPECT_TRUE(fs::is_empty(dir_ / "dir"));
  EXPECT_EQ(entries(), 2u);
}

TEST_F(HostFileSystemTest, CreateFileNeverOverwrites) {
  put("taken", "mine");
  std::string err;
  EXPECT_FALSE(host_.create_file(path("taken"), "new", &err));
  EXPECT_EQ(contents_of("taken"), "mine");
  EXPECT_TRUE(host_.create_file(path("fresh"), "new", &err)) << err;
  EXPECT_EQ(contents_of("fresh"), "new");
}

}  // namespace
}  // namespace kva2zeb
