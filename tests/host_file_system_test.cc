/*
 * Exercises HostFileSystem on real files: opening, probing, temporary files, link resolution and
 * exclusive creation. Every test works in its own mkdtemp directory, held in dir_ and removed by
 * TearDown. The helpers put, contents_of and entries use the standard library directly, so
 * expected states don't depend on the class under test. Failures are checked by return value and,
 * in several tests, by the path that the error text must contain.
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
    char dir[] = "/tmp/kva2zeb-fs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr) << std::strerror(errno);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) { return (dir_ / name).string(); }

  void put(const char* name, const std::string& contents) {
    std::ofstream(dir_ / name, std::ios::binary) << contents;
  }

  std::string contents_of(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Counts files, links and subdirectories directly in dir_; the iterator skips "." and ".." and
  // doesn't descend.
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
    // Emptied each time so that a message left from the previous name cannot satisfy the search
    // below.
    err.clear();
    EXPECT_EQ(host_.open_for_reading(path(name), &err), nullptr) << name;
    EXPECT_NE(err.find(path(name)), std::string::npos) << err;
  }
}

TEST_F(HostFileSystemTest, ProbeTellsMissingFromUnseen) {
  put("file", "abc");
  FileInfo info;
  std::string err;
  EXPECT_EQ(host_.probe(path("file"), &info, &err), Lookup::kFound);
  EXPECT_EQ(info.kind, FileInfo::Kind::kFile);
  EXPECT_EQ(host_.probe(path("missing"), &info, &err), Lookup::kMissing);
  // A file where a directory is expected: nothing below it is there.
  EXPECT_EQ(host_.probe(path("file") + "/x", &info, &err), Lookup::kMissing);
  // A link to itself cannot be looked through.
  fs::create_symlink("loop", dir_ / "loop");
  // Existence can't be decided here, so the answer is a failure with a message and not kMissing.
  EXPECT_EQ(host_.probe(path("loop"), &info, &err), Lookup::kFailed);
  EXPECT_NE(err.find(path("loop")), std::string::npos) << err;
}

// A temporary file is claimed while it is open: another run removes it only
// once its writer is gone.
TEST_F(HostFileSystemTest, TemporaryFileIsRemovedOnlyWhenAbandoned) {
  std::string temp, err;
  std::unique_ptr<OutputFile> out =
      host_.create_temporary(dir_.string(), ".data.", &temp, &err);
  ASSERT_NE(out, nullptr) << err;
  EXPECT_EQ(temp.size(), path(".data.").size() + TEMPORARY_SUFFIX_SIZE);
  // Starts as true, so the false expected below proves that the call set it. A claimed file is
  // still a successful call: only removed tells the two outcomes apart.
  bool removed = true;
  ASSERT_TRUE(host_.remove_if_abandoned(temp, &removed, &err)) << err;
  EXPECT_FALSE(removed);
  ASSERT_TRUE(out->close(&err)) << err;
  ASSERT_TRUE(host_.remove_if_abandoned(temp, &removed, &err)) << err;
  EXPECT_FALSE(removed) << "still claimed until the file object goes";
  // Destroying the object, not closing it, gives up the claim, so the same call now deletes the
  // file.
  out.reset();
  ASSERT_TRUE(host_.remove_if_abandoned(temp, &removed, &err)) << err;
  EXPECT_TRUE(removed);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(HostFileSystemTest, ResolvesLinksToTheirEnd) {
  put("target", "");
  // This link is relative and the next absolute, so resolving "two" takes two steps, and the
  // second must be read against the link's own directory.
  fs::create_symlink("target", dir_ / "one");
  fs::create_symlink(dir_ / "one", dir_ / "two");
  std::string target, err;
  ASSERT_TRUE(host_.resolve_links(path("two"), &target, &err)) << err;
  EXPECT_EQ(target, path("target"));
  // A name that doesn't exist is no error: it comes back unchanged.
  ASSERT_TRUE(host_.resolve_links(path("none"), &target, &err)) << err;
  EXPECT_EQ(target, path("none"));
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
