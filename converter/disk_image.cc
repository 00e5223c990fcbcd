/*
 * Finds where a FAT volume lies inside a disk image and reports its byte offset and length. The
 * search reads the first sector, turns away image formats that are not raw, and takes a fixed
 * VHD's footer off the disk size. It then treats the image either as one bare volume or as an MBR
 * disk whose primary and logical partitions are gathered into a numbered list to choose from.
 * Failures return false with a message in *err that starts with the image's name, except for read
 * errors, whose text comes from the image file. The shrunken disk size is what the later bounds
 * checks use, so the footer must be dealt with before the partitions.
 */
#include "disk_image.h"

#include <cstring>
#include <set>
#include <vector>

#include "le_bytes.h"

namespace kva2zeb {

namespace {

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kVhdFooterSize = 512;
constexpr std::uint32_t kVhdFixed = 2;
constexpr std::uint32_t kVhdDynamic = 3;
constexpr std::uint32_t kVhdDifferencing = 4;
constexpr std::size_t kPartitionTable = 446;
constexpr std::size_t kPartitionEntrySize = 16;
constexpr std::uint8_t kGptProtective = 0xEE;
// Far more logical partitions than any partitioning tool makes, so that an
// EBR chain of any length ends.
constexpr int kMaxLogicalPartitions = 128;

std::string convert_hint(const std::string& image_name) {
  return "convert it to a raw image first: qemu-img convert -O raw " +
         image_name + " raw.img";
}

// Always returns false, so that a caller can set the message and fail in one return statement.
bool refuse(const std::string& image_name, const std::string& what,
            std::string* err) {
  *err = image_name + ": " + what + "; " + convert_hint(image_name);
  return false;
}

bool has_boot_signature(const std::uint8_t* sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

// Whether the sector could be the boot sector of a FAT volume: a jump, and a
// BIOS parameter block whose fields are possible.
bool looks_like_fat_boot_sector(const std::uint8_t* sector) {
  // A boot sector opens with a three-byte jump: either E9 and a 16-bit offset, or the short EB
  // form with an offset byte and a NOP (90) as the third byte.
  const bool jump =
      sector[0] == 0xE9 || (sector[0] == 0xEB && sector[2] == 0x90);
  const unsigned bytes_per_sector = get_le16(sector + 11);
  const unsigned sectors_per_cluster = sector[13];
  return jump && bytes_per_sector >= 512 && bytes_per_sector <= 4096 &&
         is_power_of_two(bytes_per_sector) &&
         is_power_of_two(sectors_per_cluster) && get_le16(sector + 14) != 0 &&
         sector[16] != 0;
}

bool is_fat_type(std::uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
    case 0x11:
    case 0x14:
    case 0x16:
    case 0x1B:
    case 0x1C:
    case 0x1E:
      return true;
    default:
      return false;
  }
}

bool is_extended_type(std::uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// Both numbers are 64 bits wide although the table stores 32, so that adding a table's own sector
// or multiplying by the sector size cannot wrap.
struct Partition {
  std::uint8_t type = 0;
  std::uint64_t first_sector = 0;
  std::uint64_t sectors = 0;
};

const std::uint8_t* partition_entry_at(const std::uint8_t* sector, int index) {
  return sector + kPartitionTable +
         kPartitionEntrySize * static_cast<unsigned>(index);
}

// The start is returned as stored. In a primary entry it counts from the start of the disk, but in
// a logical partition's table it is relative, and read_partitions adds the base.
Partition partition_entry(const std::uint8_t* sector, int index) {
  const std::uint8_t* entry = partition_entry_at(sector, index);
  Partition partition;
  partition.type = entry[4];
  partition.first_sector = get_le32(entry + 8);
  partition.sectors = get_le32(entry + 12);
  return partition;
}

// A partition table: a boot signature, and entries that are empty or mark
// a bootable or non-bootable partition.
bool looks_like_mbr(const std::uint8_t* sector) {
  if (!has_boot_signature(sector)) return false;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* entry = partition_entry_at(sector, i);
    if (entry[0] != 0x00 && entry[0] != 0x80) return false;
    any = any || entry[4] != 0;
  }
  // A table with four empty entries is refused, so a blank sector that merely ends in the
  // signature is not taken for a partitioned disk.
  return any;
}

// The partitions of an MBR disk of disk_size bytes, numbered from 1 as Linux
// numbers them; an empty primary slot keeps its number.
bool read_partitions(ImageFile* image, const std::string& image_name,
                     std::uint64_t disk_size, const std::uint8_t* mbr,
                     std::vector<Partition>* partitions, std::string* err) {
  Partition extended;
  for (int i = 0; i < 4; ++i) {
    Partition primary = partition_entry(mbr, i);
    // Type 0 in extended means that none was found yet, so only the first extended partition is
    // followed.
    if (is_extended_type(primary.type) && extended.type == 0) {
      extended = primary;
    }
    // Empty slots are pushed too. The list thus always begins with four primaries, and the first
    // logical partition is number 5.
    partitions->push_back(primary);
  }
  if (extended.type == 0) return true;
  std::set<std::uint64_t> seen;
  std::uint64_t ebr = extended.first_sector;
  std::uint8_t sector[kSectorSize];
  while (true) {
    // Each table's sector is remembered, so a link back to an earlier one ends the walk. The size
    // is tested after the insertion: 128 tables are read and a 129th is refused.
    if (!seen.insert(ebr).second ||
        seen.size() > static_cast<std::size_t>(kMaxLogicalPartitions)) {
      *err = image_name + ": the chain of logical partitions loops";
      return false;
    }
    // The whole table sector must fit: ebr + 1 is the sector just after it, so a table in the
    // disk's last full sector still passes.
    if ((ebr + 1) * kSectorSize > disk_size) {
      *err = image_name + ": a logical partition's table at sector " +
             std::to_string(ebr) + " lies past the end of the disk";
      return false;
    }
    if (!image->read_at(ebr * kSectorSize, sector, sizeof sector, err)) {
      return false;
    }
    if (!has_boot_signature(sector)) {
      *err = image_name + ": the logical partition table at sector " +
             std::to_string(ebr) + " is damaged";
      return false;
    }
    Partition logical = partition_entry(sector, 0);
    // A logical partition's start counts from its own table, whereas the link to the next table
    // counts from the start of the extended partition. With the extended partition at 2048, a
    // first entry of 63 gives 2111; a link of 10000 leads to the table at 12048, where 63 gives
    // 12111.
    logical.first_sector += ebr;
    // Unlike an empty primary slot, an empty logical entry takes no number; the chain still goes
    // on through its link.
    if (logical.type != 0) partitions->push_back(logical);
    Partition next = partition_entry(sector, 1);
    if (!is_extended_type(next.type)) return true;
    ebr = extended.first_sector + next.first_sector;
  }
}

bool locate_in_partitions(ImageFile* image, const std::string& image_name,
                          std::uint64_t disk_size, const std::uint8_t* mbr,
                          int number, VolumeLocation* where, std::string* err) {
  std::vector<Partition> partitions;
  if (!read_partitions(image, image_name, disk_size, mbr, &partitions, err)) {
    return false;
  }
  const Partition* chosen = nullptr;
  if (number == kFirstFatPartition) {
    // The list holds primaries before logicals, so a primary FAT partition wins over a logical one
    // wherever they lie on the disk.
    for (const Partition& partition : partitions) {
      if (is_fat_type(partition.type)) {
        chosen = &partition;
        break;
      }
    }
    if (chosen == nullptr) {
      *err = image_name + ": no partition of the disk is a FAT partition";
      return false;
    }
  } else {
    const std::size_t index = static_cast<std::size_t>(number - 1);
    // For number 0 the index has wrapped to a huge value; testing number first, and the index
    // before it is used, keeps the lookup within the list.
    if (number < 1 || index >= partitions.size() ||
        partitions[index].type == 0) {
      *err =
          image_name + ": the disk has no partition " + std::to_string(number);
      return false;
    }
    if (is_extended_type(partitions[index].type)) {
      *err = image_name + ": partition " + std::to_string(number) +
             " is the extended partition, which holds the logical ones";
      return false;
    }
    chosen = &partitions[index];
  }
  where->offset = chosen->first_sector * kSectorSize;
  where->length = chosen->sectors * kSectorSize;
  // The offset is compared first so that the subtraction cannot go below zero. *where is already
  // filled in here, so its values count only when the result is true.
  if (chosen->sectors == 0 || where->offset > disk_size ||
      where->length > disk_size - where->offset) {
    *err = image_name + ": the partition at sector " +
           std::to_string(chosen->first_sector) +
           " does not lie within the disk";
    return false;
  }
  return true;
}

bool vhd_checksum_holds(const std::uint8_t* footer) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kVhdFooterSize; ++i) {
    // The checksum is the ones' complement of the sum of the footer's bytes, leaving out the four
    // bytes 64 to 67 that store it.
    if (i < 64 || i >= 68) sum += footer[i];
  }
  return ~sum == get_be32(footer + 64);
}

std::string vhd_kind(std::uint32_t type) {
  return type == kVhdDynamic        ? "a dynamic VHD"
         : type == kVhdDifferencing ? "a differencing VHD"
                                    : "a VHD of type " + std::to_string(type);
}

bool starts_with(const std::uint8_t* bytes, const char* text) {
  return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// Images of emulators that are not raw disks, known by their first bytes.
bool refuse_other_formats(const std::string& image_name,
                          const std::uint8_t* head, std::string* err) {
  if (starts_with(head, "QFI\xfb")) {
    return refuse(image_name, "a qcow2 image, not a raw disk", err);
  }
  if (get_le32(head + 0x40) == 0xbeda107f) {
    return refuse(image_name, "a VirtualBox VDI image, not a raw disk", err);
  }
  if (starts_with(head, "KDMV") || starts_with(head, "COWD") ||
      starts_with(head, "# Disk DescriptorFile")) {
    return refuse(image_name, "a VMDK image, not a raw disk", err);
  }
  // A fixed VHD has this mark only in its footer at the end; one at the very start is the footer
  // copy that other kinds keep there.
  if (starts_with(head, "conectix")) {
    return refuse(image_name,
                  vhd_kind(get_be32(head + 60)) + ", not a fixed one", err);
  }
  return true;
}

}  // namespace

bool locate_fat_volume(ImageFile* image, const std::string& image_name,
                       int partition, VolumeLocation* where, std::string* err) {
  std::uint64_t disk_size = image->size();
  if (disk_size < kSectorSize) {
    *err = image_name + ": too short for a disk image (" +
           std::to_string(disk_size) + " bytes)";
    return false;
  }
  std::uint8_t head[kSectorSize];
  if (!image->read_at(0, head, sizeof head, err)) return false;
  if (!refuse_other_formats(image_name, head, err)) return false;

  // Requiring 1024 bytes keeps the footer from overlapping the first sector, and leaves at least
  // one sector once it is taken off.
  if (disk_size >= kSectorSize + kVhdFooterSize) {
    std::uint8_t footer[kVhdFooterSize];
    if (!image->read_at(disk_size - kVhdFooterSize, footer, sizeof footer,
                        err)) {
      return false;
    }
    if (starts_with(footer, "conectix")) {
      const std::uint32_t type = get_be32(footer + 60);
      if (type != kVhdFixed) {
        return refuse(image_name, vhd_kind(type) + ", not a fixed one", err);
      }
      if (!vhd_checksum_holds(footer)) {
        *err = image_name +
               ": the footer of the fixed VHD is damaged "
               "(its checksum does not hold)";
        return false;
      }
      disk_size -= kVhdFooterSize;
    }
  }

  // This test comes before the one for a partition table because a volume's boot sector can carry
  // the same 55 AA signature.
  if (looks_like_fat_boot_sector(head)) {
    if (partition != kFirstFatPartition) {
      *err = image_name +
             ": the image is a single volume, with no "
             "partition " +
             std::to_string(partition);
      return false;
    }
    where->offset = 0;
    where->length = disk_size;
    return true;
  }
  if (looks_like_mbr(head)) {
    // Caught here, a GPT disk gets a message that names the cause; its protective entry is not a
    // FAT type and would otherwise just be passed over.
    for (int i = 0; i < 4; ++i) {
      if (partition_entry(head, i).type == kGptProtective) {
        return refuse(image_name,
                      "a disk with a GPT partition table, which is not read "
                      "here",
                      err);
      }
    }
    return locate_in_partitions(image, image_name, disk_size, head, partition,
                                where, err);
  }
  *err = image_name +
         ": neither a FAT volume nor a disk with an MBR partition table; if "
         "it is a disk image of another kind, " +
         convert_hint(image_name);
  return false;
}

}  // namespace kva2zeb
