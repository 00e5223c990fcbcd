// The host's image files: how they are opened and locked, and what the
// POSIX and Windows ones share, the texts of their messages and the parts
// of the file that do not touch the host, which make whole reads and
// writes of the host's partial ones.
#ifndef KVA2ZEB_PLATFORM_HOST_IMAGE_FILE_H_
#define KVA2ZEB_PLATFORM_HOST_IMAGE_FILE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/image_file.h"
#include "platform/image_holders.h"

namespace kva2zeb {

// How long a writer waits for another to let go of an image: a replace
// holds it for milliseconds, an emulator for as long as it runs.
constexpr std::chrono::milliseconds kImageLockWait{5000};

// How long a writer waits before it says whom it waits for: past a
// replace's milliseconds, well before the wait ends.
constexpr std::chrono::milliseconds kImageLockNotice{1000};

// Told, once a writer has waited kImageLockNotice, what it waits for.
using LockWaitNotice = std::function<void(const std::string& text)>;

// Opens the image at path. For writing it must be writable for this user
// and held by no other program (an emulator locks the images it runs, and
// so does another run of this program while it writes), waiting up to
// lock_wait for one that holds it, though not for a QEMU, whose locks say
// whether it only reads the image (and may go on) or not; it stays locked
// against them until the ImageFile is destroyed; notice, where given, hears
// of a long wait. Nor may another program, one that does not lock it, have
// it open for writing (on Windows, nor open without letting others write).
// For reading it is opened as it is, whoever else has it open.
std::unique_ptr<ImageFile> open_host_image(
    const std::string& path, bool for_writing, std::string* err,
    std::chrono::milliseconds lock_wait = kImageLockWait,
    const LockWaitNotice& notice = nullptr);

// The host's image files, and its time.
class HostDiskImages : public DiskImages {
 public:
  std::unique_ptr<ImageFile> open_image(const std::string& path,
                                        bool for_writing,
                                        std::string* err) override;
  Clock clock() const override;

  // Where a writer that waits for another program says so.
  LockWaitNotice lock_wait_notice;
};

// A writer's wait for others to let go of an image: tried again every few
// milliseconds until the wait is over, saying once, after kImageLockNotice,
// who holds the image as holders finds them.
class LockWait {
 public:
  LockWait(std::string path, std::chrono::milliseconds wait,
           LockWaitNotice notice,
           std::function<std::vector<ImageHolder>()> holders);

  // Waits a little, or false once the wait is over.
  bool again();
  bool waited() const { return waited_; }
  // Why the image could not be had once the wait is over, naming the
  // holders where they can be found.
  std::string given_up() const;

 private:
  std::string path_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds wait_;
  LockWaitNotice notice_;
  std::function<std::vector<ImageHolder>()> holders_;
  bool waited_ = false;
  bool noticed_ = false;
};

class HostImageFileBase : public ImageFile {
 public:
  HostImageFileBase(std::string path, std::uint64_t size, bool writable);

  std::uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) final;
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) final;
  bool sync(std::string* err) final;

 protected:
  // One call of the host's. A read of up to size bytes at offset, *got 0
  // only at the end of the file; false with the system's *reason.
  virtual bool read_some(std::uint64_t offset, char* buffer, std::size_t size,
                         std::size_t* got, std::string* reason) = 0;
  // A write of at least one byte and up to size at offset, or false with
  // the system's *reason.
  virtual bool write_some(std::uint64_t offset, const char* data,
                          std::size_t size, std::size_t* put,
                          std::string* reason) = 0;
  virtual bool flush(std::string* reason) = 0;

 private:
  // "cannot <action> <path> at <offset>: <reason>".
  std::string error_at(const std::string& action, std::uint64_t offset,
                       const std::string& reason) const;

  std::string path_;
  std::uint64_t size_;
  bool writable_;
};

// Why an image cannot be opened or written; open_failure and
// not_a_regular_file are in host_files.h. held_by names the programs that
// have it open where they are known.
std::string held_by_another_program(const std::string& path);
std::string held_by(const std::string& path,
                    const std::vector<ImageHolder>& holders);
// What a writer says while it waits for the holders to let go.
std::string waiting_for(const std::string& path,
                        const std::vector<ImageHolder>& holders,
                        std::chrono::milliseconds wait);
// An image whose locks, as QEMU takes them, say that another program writes
// it, or lets no other program write it.
std::string locked_for_writing(const std::string& path,
                               const std::vector<ImageHolder>& holders);
std::string locked_against_writers(const std::string& path,
                                   const std::vector<ImageHolder>& holders);
std::string read_only_for_this_user(const std::string& path);
std::string on_read_only_file_system(const std::string& path);
// An image that other programs hold in the way that how says ("open for
// writing", or "open" where the host cannot tell how).
std::string held_open_by(const std::string& path, const std::string& how,
                         const std::vector<ImageHolder>& holders);

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_HOST_IMAGE_FILE_H_
