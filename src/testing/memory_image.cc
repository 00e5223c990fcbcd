/*
 * Serves an image from a string while measuring how it is read, and injects faults into the writes
 * and syncs of another image.
 */
#include "testing/memory_image.h"

#include <algorithm>
#include <cstring>

namespace kva2zeb {

bool MemoryImage::read_at(std::uint64_t offset, void* buffer, std::size_t size,
                          std::string* err) {
  ++reads_;
  // Subtracting avoids the overflow that offset + size could have; the first test keeps the
  // difference from wrapping below zero.
  if (offset > bytes_.size() || size > bytes_.size() - offset) {
    *err = "cannot read the image at " + std::to_string(offset) +
           ": the image ends there";
    return false;
  }
  std::memcpy(buffer, bytes_.data() + offset, size);
  bytes_read_ += size;
  // Splits the range at 512-byte boundaries: offset 500 and size 600 give 12, 512 and 76 bytes in
  // blocks 0, 1 and 2. A block counts as read once any part of it was returned.
  for (std::uint64_t at = offset; at < offset + size;) {
    const std::uint64_t block = at / 512;
    const std::uint64_t end = std::min(offset + size, (block + 1) * 512);
    if (!blocks_read_.insert(block).second) bytes_read_again_ += end - at;
    at = end;
  }
  return true;
}

bool MemoryImage::write_at(std::uint64_t offset, const void* data,
                           std::size_t size, std::string* err) {
  if (!writable_) {
    *err =
        "cannot write the image at " + std::to_string(offset) + ": read-only";
    return false;
  }
  if (offset + size > bytes_.size()) bytes_.resize(offset + size, '\0');
  std::memcpy(&bytes_[offset], data, size);
  return true;
}

bool FaultyImage::write_at(std::uint64_t offset, const void* data,
                           std::size_t size, std::string* err) {
  ++writes_;
  // Write number at_ still reaches the inner image; later ones report success but change nothing,
  // so the caller carries on unaware.
  if (fault_ == Fault::kCrashAfterWrite && writes_ > at_) {
    hit_ = true;
    return true;
  }
  if (fault_ == Fault::kFailWrite && writes_ == at_) {
    hit_ = true;
    *err = "cannot write the image at " + std::to_string(offset) +
           ": injected fault";
    return false;
  }
  return inner_->write_at(offset, data, size, err);
}

bool FaultyImage::sync(std::string* err) {
  ++syncs_;
  if (fault_ == Fault::kFailSync && syncs_ == at_) {
    hit_ = true;
    *err = "cannot flush the image: injected fault";
    return false;
  }
  return inner_->sync(err);
}

}  // namespace kva2zeb
