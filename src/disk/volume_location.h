// Where in an image file its FAT volume lies.
#ifndef KVA2ZEB_DISK_VOLUME_LOCATION_H_
#define KVA2ZEB_DISK_VOLUME_LOCATION_H_

#include <cstdint>

namespace kva2zeb {

// The bytes of the disk that are the volume.
struct VolumeLocation {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // The number of the partition that holds the volume where the disk has
  // more than one (the extended partition not counted), 0 otherwise.
  int partition = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VOLUME_LOCATION_H_
