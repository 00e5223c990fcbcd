// Images in memory for the FAT layer's tests, and a wrapper that fails or
// cuts off the writes of another image.
#ifndef KVA2ZEB_TESTING_MEMORY_IMAGE_H_
#define KVA2ZEB_TESTING_MEMORY_IMAGE_H_

#include <cstdint>
#include <set>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

class MemoryImage : public ImageFile {
 public:
  explicit MemoryImage(std::string bytes, bool writable = true)
      : bytes_(std::move(bytes)), writable_(writable) {}
  const std::string& bytes() const { return bytes_; }
  int reads() const { return reads_; }
  // Bytes that reads returned, and of them those in 512-byte blocks that
  // an earlier read had returned already.
  std::uint64_t bytes_read() const { return bytes_read_; }
  std::uint64_t bytes_read_again() const { return bytes_read_again_; }

  std::uint64_t size() const override { return bytes_.size(); }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override;
  // A write past the end grows the image, with zeros in any gap.
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override;
  bool sync(std::string*) override { return true; }
  bool writable() const override { return writable_; }

 private:
  std::string bytes_;
  bool writable_;
  int reads_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t bytes_read_again_ = 0;
  std::set<std::uint64_t> blocks_read_;
};

// Passes every call on to an image that it does not own, which so
// outlives what takes the view.
class ImageView : public ImageFile {
 public:
  explicit ImageView(ImageFile* inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_->size(); }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override {
    return inner_->read_at(offset, buffer, size, err);
  }
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override {
    return inner_->write_at(offset, data, size, err);
  }
  bool sync(std::string* err) override { return inner_->sync(err); }
  bool writable() const override { return inner_->writable(); }
  bool check_before_writing(std::string* err) override {
    return inner_->check_before_writing(err);
  }

 private:
  ImageFile* inner_;
};

// Passes every call on to another image, except that the write or sync of
// the given number (counting both from 1) fails, or, for a crash, every
// write after the given one is dropped without a word, as a power loss
// would drop it.
class FaultyImage : public ImageFile {
 public:
  enum class Fault { kFailWrite, kFailSync, kCrashAfterWrite };
  FaultyImage(ImageFile* inner, Fault fault, int at)
      : inner_(inner), fault_(fault), at_(at) {}
  // Whether the fault happened: the failing call was made, or writes were
  // dropped after the crash.
  bool hit() const { return hit_; }

  std::uint64_t size() const override { return inner_->size(); }
  bool read_at(std::uint64_t offset, void* buffer, std::size_t size,
               std::string* err) override {
    return inner_->read_at(offset, buffer, size, err);
  }
  bool write_at(std::uint64_t offset, const void* data, std::size_t size,
                std::string* err) override;
  bool sync(std::string* err) override;
  bool writable() const override { return inner_->writable(); }
  bool check_before_writing(std::string* err) override {
    return inner_->check_before_writing(err);
  }

 private:
  ImageFile* inner_;
  Fault fault_;
  int at_;
  int writes_ = 0;
  int syncs_ = 0;
  bool hit_ = false;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_MEMORY_IMAGE_H_
