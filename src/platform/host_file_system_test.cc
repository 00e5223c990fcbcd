#include "platform/host_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/temporary_name.h"
#include "testing/end_to_end.h"
#include "testing/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kva2zeb {
namespace {

namespace fs = std::filesystem;

class HostFileSystemTest : public testing::Test {
 protected:
  std::string path(const char* name) { return temp_ / name; }

  void put(const char* name, const std::string& contents) {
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
  TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST_F(HostFileSystemTest, OpensOnlyRegularFiles) {
  put("file", "abc");
  fs::create_directory(dir_ / "dir");
  // Nothing there, or a file where a directory should be, is missing;
  // anything else that is no regular file fails.
  std::vector<std::pair<const char*, Lookup>> not_files = {
      {"dir", Lookup::kFailed},
      {"missing", Lookup::kMissing},
      {"file/below", Lookup::kMissing}};
  if (make_fifo(path("fifo"))) not_files.emplace_back("fifo", Lookup::kFailed);
  std::string err, name;
  Lookup found = Lookup::kFailed;
  std::unique_ptr<InputFile> file =
      host_.open_for_reading(path("file"), &found, &name, &err);
  ASSERT_NE(file, nullptr) << err;
  EXPECT_EQ(found, Lookup::kFound);
  EXPECT_EQ(name, kWindowsHost ? "file" : "");
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->read(buffer, sizeof buffer, &got, &err));
  EXPECT_EQ(std::string(buffer, got), "abc");

  // A FIFO with no writer would stall a plain open.
  for (const auto& [not_file, lookup] : not_files) {
    err.clear();
    EXPECT_EQ(host_.open_for_reading(path(not_file), &found, &name, &err),
              nullptr)
        << not_file;
    EXPECT_EQ(found, lookup) << not_file;
    EXPECT_NE(err.find(path(not_file)), std::string::npos) << err;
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
  if (kWindowsHost) return;  // links need a privilege on Windows
  // A link to itself cannot be looked through.
  fs::create_symlink("loop", dir_ / "loop");
  EXPECT_EQ(host_.probe(path("loop"), &info, &err), Lookup::kFailed);
  EXPECT_NE(err.find(path("loop")), std::string::npos) << err;
}

// A temporary file is claimed while it is open: another run removes it only
// once its writer is gone.
TEST_F(HostFileSystemTest, TemporaryFileIsRemovedOnlyWhenAbandoned) {
  std::string temp, err;
  std::unique_ptr<OutputFile> out =
      host_.create_temporary(dir_.string(), "data", &temp, &err);
  ASSERT_NE(out, nullptr) << err;
  EXPECT_TRUE(is_temporary_name(fs::path(temp).filename().string(), "data"))
      << temp;
  bool removed = true;
  ASSERT_TRUE(host_.remove_if_abandoned(temp, &removed, &err)) << err;
  EXPECT_FALSE(removed);
  ASSERT_TRUE(out->close(&err)) << err;
  ASSERT_TRUE(host_.remove_if_abandoned(temp, &removed, &err)) << err;
  EXPECT_FALSE(removed) << "still claimed until the file object goes";
  out.reset();
  ASSERT_TRUE(host_.remove_if_abandoned(temp, &removed, &err)) << err;
  EXPECT_TRUE(removed);
  EXPECT_EQ(entries(), 0u);
}

// The replace writes beside the old file, so a directory that this user may
// not write to is named with how to open it.
TEST_F(HostFileSystemTest, TemporaryFileWhereThisUserMayNotWriteSaysHow) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no write mode on directories";
#else
  if (geteuid() == 0) GTEST_SKIP() << "root may write any directory";
  const std::string dir = dir_.string() + "/";
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  std::string temp, err;
  EXPECT_EQ(host_.create_temporary(dir, "data", &temp, &err), nullptr);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(err, "cannot create a temporary file in " + dir +
                     ": Permission denied\nhint: the new file is written "
                     "beside the old one first: let this user create files "
                     "in " +
                     dir + " (chmod u+w " + dir + " as its owner)");
#endif
}

TEST_F(HostFileSystemTest, ResolvesLinksToTheirEnd) {
  if (kWindowsHost) {
    GTEST_SKIP() << "Windows replaces a file where it is named, links kept";
  }
  put("target", "");
  fs::create_symlink("target", dir_ / "one");
  fs::create_symlink(dir_ / "one", dir_ / "two");
  std::string target, err;
  ASSERT_TRUE(host_.resolve_links(path("two"), &target, &err)) << err;
  EXPECT_EQ(target, path("target"));
  ASSERT_TRUE(host_.resolve_links(path("none"), &target, &err)) << err;
  EXPECT_EQ(target, path("none"));
}

// The owner's write bit on POSIX hosts, the read-only attribute on Windows.
TEST_F(HostFileSystemTest, ProbeTellsReadOnlyFiles) {
  put("file", "abc");
  FileInfo info;
  std::string err;
  ASSERT_EQ(host_.probe(path("file"), &info, &err), Lookup::kFound) << err;
  EXPECT_TRUE(info.writable);
  fs::permissions(
      dir_ / "file",
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
      fs::perm_options::remove);
  ASSERT_EQ(host_.probe(path("file"), &info, &err), Lookup::kFound) << err;
  EXPECT_FALSE(info.writable);
  fs::permissions(dir_ / "file", fs::perms::owner_write, fs::perm_options::add);
}

// Windows finds a name in any case; the probe says how the host spells it.
TEST_F(HostFileSystemTest, ProbeSpellsWhatWindowsFound) {
  put("Mixed.Case", "");
  FileInfo info;
  std::string err;
  const Lookup found = host_.probe(path("MIXED.CASE"), &info, &err);
  if (kWindowsHost) {
    ASSERT_EQ(found, Lookup::kFound) << err;
    EXPECT_EQ(info.name, "Mixed.Case");
  } else {
    EXPECT_EQ(found, Lookup::kMissing);
  }
}

TEST_F(HostFileSystemTest, CreateFileNeverOverwrites) {
  put("taken", "mine");
  HostFileCreator creator;
  std::string err;
  EXPECT_FALSE(creator.create_file(path("taken"), "new", &err));
  EXPECT_EQ(contents_of("taken"), "mine");
  EXPECT_TRUE(creator.create_file(path("fresh"), "new", &err)) << err;
  EXPECT_EQ(contents_of("fresh"), "new");
}

}  // namespace
}  // namespace kva2zeb
