// A disk image file as the FAT layer sees it: bytes at offsets, read and
// written whole, and a flush that orders the writes on the disk.
#ifndef KVA2ZEB_HOST_IMAGE_FILE_H_
#define KVA2ZEB_HOST_IMAGE_FILE_H_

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
  // Reads and checks what a first write relies on (all of a container's
  // tables), as that write does itself, so that a dry run refuses what the
  // run would. A plain file relies on nothing.
  virtual bool check_before_writing(std::string* /*err*/) { return true; }
};

// The disk images that drives open, and the clock that stamps the files
// they write into them.
class DiskImages {
 public:
  virtual ~DiskImages() = default;
  // Opens a disk image file. For writing it must be writable for this
  // user and held by no other program (an emulator locks the images it
  // runs, and so does another run of this program while it writes); it
  // stays so until the ImageFile is destroyed. For reading it is opened as
  // it is, whoever else has it open.
  virtual std::unique_ptr<ImageFile> open_image(const std::string& path,
                                                bool for_writing,
                                                std::string* err) = 0;
  virtual Clock clock() const = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_IMAGE_FILE_H_
