// Image files on the host: one that another program holds, as a running
// emulator holds its images, is not written to; one that this user may only
// read is read.
#include "platform/host_image_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testing/fat_tools.h"
#include "testing/test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kva2zeb {
namespace {

std::string held_message(const std::string& path) {
  return "cannot write " + path +
         ": locked by another program (another kva2zeb, or an emulator that "
         "has the image open)\nhint: close the emulator, or let the other run "
         "end, and run again";
}

// The tests of a writer that is refused do not wait for the holder.
constexpr std::chrono::milliseconds kNoWait{0};

// NTFS fills a gap that a write leaves with zeros on the disk, unless the
// file is sparse; POSIX file systems leave a hole.
void make_sparse(const std::string& path) {
#ifdef _WIN32
  HANDLE file =
      CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_WRITE, 0,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                              &returned, nullptr));
  CloseHandle(file);
#else
  (void)path;
#endif
}

TEST(HostImageFile, WritesAtOffsetsAndHoldsOffOtherWriters) {
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  make_sparse(path);
  std::string err;
  std::unique_ptr<ImageFile> image = open_host_image(path, true, &err);
  ASSERT_NE(image, nullptr) << err;
  EXPECT_TRUE(image->writable());
  EXPECT_EQ(image->size(), 4096u);
  EXPECT_EQ(open_host_image(path, true, &err, kNoWait), nullptr);
  EXPECT_EQ(err, held_message(path));
  EXPECT_NE(open_host_image(path, false, &err), nullptr) << err;

  // Past 4 GiB, so that an offset cut to 32 bits lands on the first write.
  constexpr std::uint64_t kFar = (std::uint64_t{1} << 32) + 4000;
  ASSERT_TRUE(image->write_at(4000, "new", 3, &err)) << err;
  ASSERT_TRUE(image->write_at(kFar, "far", 3, &err)) << err;
  ASSERT_TRUE(image->sync(&err)) << err;
  char back[3];
  ASSERT_TRUE(image->read_at(4000, back, 3, &err)) << err;
  EXPECT_EQ(std::string(back, 3), "new");
  ASSERT_TRUE(image->read_at(kFar, back, 3, &err)) << err;
  EXPECT_EQ(std::string(back, 3), "far");
  EXPECT_FALSE(image->read_at(kFar + 1, back, 3, &err));
  EXPECT_EQ(err, "cannot read " + path + " at " + std::to_string(kFar + 1) +
                     ": the image ends there");
  EXPECT_FALSE(image->read_at(kFar + 100, back, 3, &err));
  EXPECT_EQ(err, "cannot read " + path + " at " + std::to_string(kFar + 100) +
                     ": the image ends there");
  image.reset();
  EXPECT_NE(open_host_image(path, true, &err), nullptr) << err;
}

#ifndef _WIN32
// Another program's lock on the image, through a descriptor of its own: a
// range of bytes by fcntl (length 0 to the end of the file and past it), as
// QEMU locks the single bytes that stand for what it does with an image, or
// the whole file by flock.
class OtherLock {
 public:
  static constexpr short kFlockShared = -1;
  static constexpr short kFlockExclusive = -2;

  OtherLock(const std::string& path, short type, off_t start = 0,
            off_t length = 0)
      : fd_(::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR)) {
    EXPECT_GE(fd_, 0) << path;
    if (type == kFlockShared || type == kFlockExclusive) {
      EXPECT_EQ(
          ::flock(fd_, (type == kFlockShared ? LOCK_SH : LOCK_EX) | LOCK_NB),
          0);
      return;
    }
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0) << start;
  }
  ~OtherLock() { ::close(fd_); }
  OtherLock(const OtherLock&) = delete;
  OtherLock& operator=(const OtherLock&) = delete;

 private:
  int fd_;
};

// What a writer makes of another's lock.
enum class Verdict {
  kGoesAhead,
  kLockedForWriting,      // QEMU's bytes: another writes the image
  kLockedAgainstWriters,  // QEMU's bytes: another lets no one write it
  kWaitedFor,             // held until the wait is over
};

struct LockCase {
  const char* label;
  short type;
  off_t start;
  off_t length;
  Verdict verdict;
};

// QEMU locks byte 100 + n while it uses permission n, and byte 200 + n while
// it lets no one else have it: 0 consistent read, 1 write, 2 write
// unchanged, 3 resize, 4 graph change. A writer here uses 0, 1 and 3, and
// shares only 0.
const LockCase kLocks[] = {
    {"qemu_reads", F_RDLCK, 100, 1, Verdict::kGoesAhead},
    {"qemu_writes", F_RDLCK, 101, 1, Verdict::kLockedForWriting},
    {"qemu_writes_unchanged", F_RDLCK, 102, 1, Verdict::kLockedForWriting},
    {"qemu_resizes", F_RDLCK, 103, 1, Verdict::kLockedForWriting},
    {"qemu_changes_the_graph", F_RDLCK, 104, 1, Verdict::kLockedForWriting},
    {"qemu_shares_no_consistent_read", F_RDLCK, 200, 1,
     Verdict::kLockedAgainstWriters},
    {"qemu_shares_no_write", F_RDLCK, 201, 1, Verdict::kLockedAgainstWriters},
    {"qemu_shares_no_unchanged_write", F_RDLCK, 202, 1, Verdict::kGoesAhead},
    {"qemu_shares_no_resize", F_RDLCK, 203, 1, Verdict::kLockedAgainstWriters},
    {"qemu_shares_no_graph_change", F_RDLCK, 204, 1, Verdict::kGoesAhead},
    {"shared_lock_on_a_far_byte", F_RDLCK, 1 << 20, 1, Verdict::kGoesAhead},
    {"exclusive_lock_on_a_far_byte", F_WRLCK, 1 << 20, 1, Verdict::kWaitedFor},
    {"exclusive_lock_on_byte_100", F_WRLCK, 100, 1, Verdict::kWaitedFor},
    {"shared_lock_on_the_whole_file", F_RDLCK, 0, 0, Verdict::kWaitedFor},
    {"exclusive_lock_on_the_whole_file", F_WRLCK, 0, 0, Verdict::kWaitedFor},
    {"shared_flock", OtherLock::kFlockShared, 0, 0, Verdict::kWaitedFor},
    {"exclusive_flock", OtherLock::kFlockExclusive, 0, 0, Verdict::kWaitedFor},
};
#endif

TEST(HostImageFile, WritesOnlyAnImageWhoseLocksLetItBeWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps writers apart by sharing modes, not locks";
#else
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  // This program holds the locks, and is no other to name.
  const std::string qemu_step =
      "\nhint: close the program that uses it, or let it finish, and run "
      "again";
  std::string err;
  for (const LockCase& c : kLocks) {
    SCOPED_TRACE(c.label);
    OtherLock held(path, c.type, c.start, c.length);
    std::unique_ptr<ImageFile> image =
        open_host_image(path, true, &err, kNoWait);
    switch (c.verdict) {
      case Verdict::kGoesAhead:
        EXPECT_NE(image, nullptr) << err;
        break;
      case Verdict::kLockedForWriting:
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(err, "cannot write " + path +
                           ": locked for writing by another program" +
                           qemu_step);
        break;
      case Verdict::kLockedAgainstWriters:
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(err, "cannot write " + path +
                           ": locked against writers by another program" +
                           qemu_step);
        break;
      case Verdict::kWaitedFor:
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(err, held_message(path));
        break;
    }
    image.reset();
    EXPECT_NE(open_host_image(path, false, &err), nullptr) << err;
  }
  EXPECT_NE(open_host_image(path, true, &err), nullptr) << err;
#endif
}

// A writer that waits for a lock says so once, a second into the wait.
TEST(HostImageFile, AWriterThatWaitsSaysSoOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps writers apart by sharing modes, not locks";
#else
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  OtherLock held(path, F_RDLCK);
  std::vector<std::string> notices;
  std::string err;
  EXPECT_EQ(open_host_image(path, true, &err, kImageLockNotice * 3 / 2,
                            [&notices](const std::string& text) {
                              notices.push_back(text);
                            }),
            nullptr);
  // This program holds the lock, and is no other to name.
  EXPECT_EQ(notices, std::vector<std::string>{
                         waiting_for(path, {}, kImageLockNotice * 3 / 2)});
  EXPECT_EQ(err, held_message(path));
#endif
}

// A QEMU started while an image is written here is refused it where it would
// write, or would keep others from writing (as it does, reading a qcow2
// image, unless told to share it); one that only reads it, or shares all
// with others, goes ahead.
TEST(HostImageFile, QemuStartedMeanwhileMayOnlyReadTheImage) {
#ifdef _WIN32
  GTEST_SKIP() << "QEMU does not lock its images on Windows";
#else
  std::string output;
  if (run_command("command -v qemu-io && command -v qemu-img", &output) != 0) {
    GTEST_SKIP() << "no qemu-io or qemu-img here";
  }
  struct QemuCase {
    const char* label;
    const char* format;
    const char* options;
    // What qemu-io says where it is refused; nullptr where it goes ahead.
    const char* refusal;
  };
  const QemuCase cases[] = {
      {"reader_of_raw", "raw", "-r", nullptr},
      {"writer_of_raw", "raw", "", "Failed to get \"write\" lock"},
      {"reader_of_qcow2", "qcow2", "-r", "Failed to get shared \"write\" lock"},
      {"sharing_reader_of_qcow2", "qcow2", "-r -U", nullptr},
      {"writer_of_qcow2", "qcow2", "", "Failed to get \"write\" lock"},
  };
  TempDir dir;
  for (const QemuCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir / (std::string("disk.") + c.format);
    must_run("qemu-img create -q -f " + std::string(c.format) + " " +
             shell_quote(path) + " 1M");
    std::string err;
    std::unique_ptr<ImageFile> image = open_host_image(path, true, &err);
    ASSERT_NE(image, nullptr) << err;
    const std::string qemu_io = "qemu-io -f " + std::string(c.format) + " " +
                                c.options + " -c 'read 0 512' " +
                                shell_quote(path);
    const int status = run_command(qemu_io, &output);
    if (c.refusal == nullptr) {
      EXPECT_EQ(status, 0) << output;
    } else {
      EXPECT_NE(status, 0);
      EXPECT_NE(output.find(c.refusal), std::string::npos) << output;
    }
    image.reset();
    EXPECT_EQ(run_command(qemu_io, &output), 0) << output;
  }
#endif
}

#ifdef _WIN32
// Another program's handle to the image, opened the way an emulator may
// open it.
class OtherHandle {
 public:
  OtherHandle(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileW(std::filesystem::u8path(path).c_str(), access,
                            share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(handle_ == INVALID_HANDLE_VALUE ? GetLastError() : 0) {}
  ~OtherHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  OtherHandle(const OtherHandle&) = delete;
  OtherHandle& operator=(const OtherHandle&) = delete;

  // The system's error when the open failed, else 0.
  DWORD error() const { return error_; }

 private:
  HANDLE handle_;
  DWORD error_;
};

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct HolderCase {
  const char* label;
  DWORD access;
  DWORD share;
  bool refuses_writing;
};

const HolderCase kHolders[] = {
    {"writer_sharing_writes", kReadWrite, kShareBoth, true},
    {"writer_sharing_reads", kReadWrite, FILE_SHARE_READ, true},
    {"reader_sharing_reads", GENERIC_READ, FILE_SHARE_READ, true},
    // As this program's own readers open it.
    {"reader_sharing_writes", GENERIC_READ, kShareBoth, false},
};
#endif

TEST(HostImageFile, WritesOnlyAnImageThatNoOtherHandleHolds) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX hosts keep writers apart by locks, not sharing modes";
#else
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  std::string err;
  for (const HolderCase& c : kHolders) {
    SCOPED_TRACE(c.label);
    OtherHandle held(path, c.access, c.share);
    ASSERT_EQ(held.error(), 0u);
    std::unique_ptr<ImageFile> image =
        open_host_image(path, true, &err, kNoWait);
    if (c.refuses_writing) {
      EXPECT_EQ(image, nullptr);
      EXPECT_EQ(err, held_message(path));
    } else {
      EXPECT_NE(image, nullptr) << err;
    }
    image.reset();
    EXPECT_NE(open_host_image(path, false, &err), nullptr) << err;
  }

  // While it writes, an emulator can open the image to read it alongside,
  // but not to write it.
  std::unique_ptr<ImageFile> image = open_host_image(path, true, &err);
  ASSERT_NE(image, nullptr) << err;
  EXPECT_EQ(OtherHandle(path, kReadWrite, kShareBoth).error(),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(OtherHandle(path, GENERIC_READ, kShareBoth).error(), 0u);
#endif
}

// Another run of this program holds the image for as long as its replace
// takes; a writer that finds it held waits for it to let go.
TEST(HostImageFile, AWriterWaitsForAnotherWriterToLetGo) {
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  std::string err;
  std::unique_ptr<ImageFile> first = open_host_image(path, true, &err);
  ASSERT_NE(first, nullptr) << err;
  std::thread lets_go([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first.reset();
  });
  std::unique_ptr<ImageFile> second = open_host_image(path, true, &err);
  lets_go.join();
  EXPECT_NE(second, nullptr) << err;
  EXPECT_EQ(open_host_image(path, true, &err, std::chrono::milliseconds(50)),
            nullptr);
  EXPECT_EQ(err, held_message(path));
}

TEST(HostImageFile, AnImageThisUserMayOnlyReadIsReadOnly) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
#endif
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  namespace fs = std::filesystem;
  // On Windows the file gets the read-only attribute.
  fs::permissions(fs::u8path(path), fs::perms::owner_read |
                                        fs::perms::group_read |
                                        fs::perms::others_read);
  std::string err;
  EXPECT_EQ(open_host_image(path, true, &err), nullptr);
  EXPECT_EQ(err,
            "cannot write " + path + ": the image is read-only for this user");
  std::unique_ptr<ImageFile> image = open_host_image(path, false, &err);
  ASSERT_NE(image, nullptr) << err;
  EXPECT_FALSE(image->writable());
  EXPECT_EQ(image->size(), 4096u);
}

TEST(HostImageFile, ADirectoryIsNoImage) {
  TempDir dir;
  std::string err;
  std::filesystem::create_directory(std::filesystem::u8path(dir / "sub"));
  EXPECT_EQ(open_host_image(dir / "sub", false, &err), nullptr);
  EXPECT_EQ(err, "cannot open " + dir / "sub" + ": not a regular file");
}

// No program writes the FIFO, so an open that waited for one would never
// return.
TEST(HostImageFile, AFifoIsNoImage) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no FIFOs in its file system";
#else
  TempDir dir;
  const std::string path = dir / "fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string err;
  for (bool for_writing : {false, true}) {
    SCOPED_TRACE(for_writing ? "for writing" : "for reading");
    EXPECT_EQ(open_host_image(path, for_writing, &err), nullptr);
    EXPECT_EQ(err, "cannot open " + path + ": not a regular file");
  }
#endif
}

}  // namespace
}  // namespace kva2zeb
