// Where in an image file its FAT volume lies: the image may be the volume
// itself, a disk with an MBR partition table, or a fixed VHD of either.
#ifndef KVA2ZEB_DISK_DISK_IMAGE_H_
#define KVA2ZEB_DISK_DISK_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/volume_location.h"
#include "host/image_file.h"

namespace kva2zeb {

// Partitions are numbered as Linux numbers them: 1 to 4 the primary ones in
// the table's order, 5 on the logical ones in the order of their chains.
// kFirstFatPartition picks the first partition, in that order, whose type
// says FAT; an image without a partition table takes no partition number.
constexpr int kFirstFatPartition = 0;

// The largest partition number that a setting may name.
constexpr int kMaxPartitionNumber = 255;

// The partition numbers that a setting may name, for a message: "1 to 4
// for a primary partition or 5 to 255 for a logical one".
std::string partition_numbers_text();

// The partition that the setting partition_variable chooses with text:
// kFirstFatPartition when it is empty, else a number from 1 to
// kMaxPartitionNumber in digits alone. Fails with *err saying what the
// setting may hold.
bool parse_partition_number(const std::string& text,
                            const std::string& partition_variable,
                            int* partition, std::string* err);

// Finds the volume in image, whose name every message starts with.
// partition_variable is the setting that chooses the partition, which the
// messages point to when another partition holds a FAT volume. Fails with
// *err when the image is of a kind that is not read here (saying what it
// is and how to make a raw image of it), has no such partition or one that
// reaches past its end, or the partition holds no FAT volume.
bool locate_fat_volume(ImageFile* image, const std::string& image_name,
                       int partition, const std::string& partition_variable,
                       VolumeLocation* location, std::string* err);

// Whether a file whose first bytes are head (size of them, fewer than a
// sector for a shorter file) is a disk image that a drive reads: it starts
// with a FAT boot sector, an MBR partition table, or the header of a
// container (the copy of the footer that a dynamic or differencing VHD
// keeps at its start, a qcow2's, a VDI's or a VMDK's). A fixed VHD starts
// with its disk's own first sector.
bool begins_disk_image(const std::uint8_t* head, std::size_t size);

// How a raw image is laid out, as far as an emulator that mounts it looks:
// a volume of its own, or a partition table, and the first volume's FAT.
struct DiskShape {
  enum class Layout { kUnknown, kVolume, kPartitionTable };
  Layout layout = Layout::kUnknown;
  std::uint8_t first_type = 0;  // of the table's first entry
  bool first_is_fat = false;    // that type says FAT
  bool fat32 = false;           // the volume, or the first entry's, is FAT32
};

// Reads the first sector, and that of the table's first partition, of
// image. False, with *err, on a read error; kUnknown for what is neither.
bool read_disk_shape(ImageFile* image, DiskShape* shape, std::string* err);

// What starts the messages about the volume at location in the image: the
// image's name, and the partition where the disk has several.
std::string volume_name(const std::string& image_name,
                        const VolumeLocation& location);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_DISK_IMAGE_H_
