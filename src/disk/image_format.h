// What kind of image a file is, from its magic numbers: the one place that
// tells a raw disk from a VHD and from the images of other emulators.
#ifndef KVA2ZEB_DISK_IMAGE_FORMAT_H_
#define KVA2ZEB_DISK_IMAGE_FORMAT_H_

#include <cstdint>

namespace kva2zeb {

struct ImageFormat {
  enum class Kind { kRaw, kQcow2, kVdi, kVmdk, kVhd };
  Kind kind = Kind::kRaw;
  // Of a VHD: the disk type that its footer gives, and whether that footer
  // is the copy at the start, which only dynamic and differencing VHDs have.
  std::uint32_t vhd_type = 0;
  bool footer_at_start = false;
};

// The format of a file whose first sector is head and whose last 512 bytes
// are tail; tail is null where the file is too short to hold a footer
// behind a sector, or where only the start is asked about. What the start
// says comes first.
ImageFormat image_format(const std::uint8_t* head, const std::uint8_t* tail);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_IMAGE_FORMAT_H_
