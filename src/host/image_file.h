// A disk image file as the FAT layer sees it: bytes at offsets, read and
// written whole, and a flush that orders the writes on the disk.
#ifndef KVA2ZEB_HOST_IMAGE_FILE_H_
#define KVA2ZEB_HOST_IMAGE_FILE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/dos_timestamp.h"

namespace kva2zeb {

// An image file opened on the host.
class ImageFile {
 public:
  virtual ~ImageFile() = default;
  virtual std::uint64_t size() const = 0;
  // Whole reads and writes, or failure with *err ("cannot read <path> at
  // <offset>: <reason>"). A write past the end grows the file.
  virtual bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
                       std::string* err) = 0;
  virtual bool write_at(std::uint64_t offset, const void* data,
                        std::size_t size, std::string* err) = 0;
  // Makes every write so far survive a power loss before any later one.
  virtual bool sync(std::string* err) = 0;
  virtual bool writable() const = 0;
};

// How long a writer waits for another to let go of an image: a replace
// holds it for milliseconds, an emulator for as long as it runs.
constexpr std::chrono::milliseconds kImageLockWait{5000};

// Opens the image at path. For writing it must be writable for this user
// and held by no other program (an emulator locks the images it runs, and
// so does another run of this program while it writes), waiting up to
// lock_wait for one that holds it; it stays locked against them until the
// ImageFile is destroyed. Nor may another program, one that does not lock
// it, have it open for writing (on Windows, nor open without letting others
// write). For reading it is opened as it is, whoever else has it open.
std::unique_ptr<ImageFile> open_host_image(
    const std::string& path, bool for_writing, std::string* err,
    std::chrono::milliseconds lock_wait = kImageLockWait);

// The disk images that drives open, and the clock that stamps the files
// they write into them.
class DiskImages {
 public:
  virtual ~DiskImages() = default;
  // Opens a disk image file, as open_host_image says.
  virtual std::unique_ptr<ImageFile> open_image(const std::string& path,
                                                bool for_writing,
                                                std::string* err) = 0;
  virtual Clock clock() const = 0;
};

// The host's image files, and its time.
class HostDiskImages : public DiskImages {
 public:
  std::unique_ptr<ImageFile> open_image(const std::string& path,
                                        bool for_writing,
                                        std::string* err) override;
  Clock clock() const override;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_IMAGE_FILE_H_
