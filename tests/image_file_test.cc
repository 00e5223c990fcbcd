// Image files on the host: one that another program holds locked, as a
// running emulator holds its images, is not written to; one that this user
// may only read is read.
#include "image_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"

namespace kva2zeb {
namespace {

// Takes a lock on one byte of the file through a descriptor of its own, as
// QEMU locks the bytes that stand for what it does with an image.
class ByteLock {
 public:
  ByteLock(const std::string& path, int type)
      : fd_(::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY)) {
    struct flock lock = {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    lock.l_start = 100;
    lock.l_len = 1;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  ~ByteLock() { ::close(fd_); }

 private:
  int fd_;
};

TEST(HostImageFile, WritesOnlyAnImageThatNoOtherProgramHolds) {
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  std::string err;
  for (int type : {F_RDLCK, F_WRLCK}) {
    ByteLock held(path, type);
    EXPECT_EQ(open_host_image(path, true, &err), nullptr);
    EXPECT_EQ(err, "cannot write " + path +
                       ": another program has the image open (a running "
                       "emulator?)");
    EXPECT_NE(open_host_image(path, false, &err), nullptr) << err;
  }

  std::unique_ptr<ImageFile> image = open_host_image(path, true, &err);
  ASSERT_NE(image, nullptr) << err;
  // While it writes, it holds the image against another writer.
  EXPECT_EQ(open_host_image(path, true, &err), nullptr);
  ASSERT_TRUE(image->write_at(4000, "new", 3, &err)) << err;
  ASSERT_TRUE(image->sync(&err)) << err;
  char back[3];
  ASSERT_TRUE(image->read_at(4000, back, 3, &err)) << err;
  EXPECT_EQ(std::string(back, 3), "new");
  EXPECT_FALSE(image->read_at(4095, back, 3, &err));
  EXPECT_EQ(err, "cannot read " + path + " at 4095: the image ends there");
  image.reset();
  EXPECT_NE(open_host_image(path, true, &err), nullptr) << err;
}

TEST(HostImageFile, AnImageThisUserMayOnlyReadIsReadOnly) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  const std::string path = dir / "disk.img";
  write_file(path, std::string(4096, 'x'));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::string err;
  EXPECT_EQ(open_host_image(path, true, &err), nullptr);
  EXPECT_EQ(err, "cannot write " + path +
                     ": the image is read-only for this "
                     "user");
  std::unique_ptr<ImageFile> image = open_host_image(path, false, &err);
  ASSERT_NE(image, nullptr) << err;
  EXPECT_FALSE(image->writable());
  EXPECT_EQ(image->size(), 4096u);
}

}  // namespace
}  // namespace kva2zeb
