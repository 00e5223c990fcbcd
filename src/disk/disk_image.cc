#include "disk/disk_image.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "disk/boot_sector.h"
#include "disk/boot_sector_layout.h"
#include "disk/disk_container.h"
#include "disk/dynamic_vhd.h"
#include "disk/image_format.h"
#include "disk/sector_size.h"
#include "disk/vhd_layout.h"
#include "dos/le_bytes.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// Far more logical partitions than any partitioning tool makes, so that an
// EBR chain of any length ends.
constexpr int kMaxLogicalPartitions = 128;

bool refuse(const std::string& image_name, const std::string& what,
            std::string* err) {
  *err = with_hint(image_name + ": " + what, convert_to_raw_hint(image_name));
  return false;
}

bool has_boot_signature(const std::uint8_t* sector) {
  return get_le16(sector + fat::BS_55AA) == fat::kBootSignature;
}

// A short jump need not be followed by a NOP: mtools and fsck.fat take
// either.
bool has_fat_jump(const std::uint8_t* sector) {
  const std::uint8_t jump = sector[fat::BS_JmpBoot];
  return jump == fat::kJumpNear || jump == fat::kJumpShort;
}

// Whether the sector could be the boot sector of a FAT volume: a jump, and a
// BIOS parameter block whose fields are possible.
bool looks_like_fat_boot_sector(const std::uint8_t* sector) {
  return has_fat_jump(sector) && has_possible_parameters(sector);
}

bool is_fat_type(std::uint8_t type) {
  switch (type & ~fat::kHiddenType) {
    case fat::kTypeFat12:
    case fat::kTypeFat16Small:
    case fat::kTypeFat16:
    case fat::kTypeFat32:
    case fat::kTypeFat32Lba:
    case fat::kTypeFat16Lba:
      return true;
    default:
      return false;
  }
}

bool is_extended_type(std::uint8_t type) {
  return type == fat::kTypeExtended || type == fat::kTypeExtendedLba ||
         type == fat::kTypeLinuxExtended;
}

// Whether nothing in the sector claims to be a FAT boot sector: no bytes
// per sector, or neither the boot signature nor a jump and parameter block
// of FAT. So an unformatted partition, or one of another system, is told
// from a FAT volume whose numbers are damaged.
bool holds_no_fat_volume(const std::uint8_t* sector) {
  return get_le16(sector + fat::BPB_BytsPerSec) == 0 ||
         (!has_boot_signature(sector) && !looks_like_fat_boot_sector(sector));
}

// Whether an image that is no partitioned disk starts with the boot sector
// of a FAT volume, possible or damaged: a damaged one is the volume's to
// refuse, saying what cannot be true.
bool claims_fat_volume(const std::uint8_t* sector) {
  return looks_like_fat_boot_sector(sector) ||
         (has_fat_jump(sector) && !holds_no_fat_volume(sector));
}

struct Partition {
  int number = 0;
  std::uint8_t type = 0;
  std::uint64_t first_sector = 0;
  std::uint64_t sectors = 0;
};

// An entry of no type or no size is an empty slot.
bool is_partition(const Partition& partition) {
  return partition.type != 0 && partition.sectors != 0;
}

// The disk that a partition table describes.
struct Disk {
  ImageFile* image;
  const std::string& name;
  std::uint64_t sectors;  // whole sectors, before a VHD's footer
  bool vhd;
};

const std::uint8_t* partition_entry_at(const std::uint8_t* sector, int index) {
  return sector + fat::MBR_Table +
         fat::kPartitionEntrySize * static_cast<unsigned>(index);
}

Partition partition_entry(const std::uint8_t* sector, int index) {
  const std::uint8_t* entry = partition_entry_at(sector, index);
  Partition partition;
  partition.type = entry[fat::PTE_System];
  partition.first_sector = get_le32(entry + fat::PTE_StLba);
  partition.sectors = get_le32(entry + fat::PTE_SizLba);
  return partition;
}

// A partition table: a boot signature, and entries that are empty or mark
// a bootable or non-bootable partition.
bool looks_like_mbr(const std::uint8_t* sector) {
  if (!has_boot_signature(sector)) return false;
  bool any = false;
  for (int i = 0; i < fat::kPartitionEntries; ++i) {
    const std::uint8_t* entry = partition_entry_at(sector, i);
    if (entry[fat::PTE_Boot] != fat::kNotBootable &&
        entry[fat::PTE_Boot] != fat::kBootable) {
      return false;
    }
    any = any || entry[fat::PTE_System] != 0;
  }
  return any;
}

// Why the partition cannot be read; empty when it lies within the disk.
std::string outside_the_disk(const Disk& disk, const Partition& partition) {
  if (partition.first_sector < disk.sectors &&
      partition.sectors <= disk.sectors - partition.first_sector) {
    return "";
  }
  return "partition " + std::to_string(partition.number) + " (sectors " +
         std::to_string(partition.first_sector) + " to " +
         std::to_string(partition.first_sector + partition.sectors - 1) +
         ") reaches past the end of the disk, which has " +
         std::to_string(disk.sectors) + " sectors" +
         (disk.vhd ? " before the VHD's footer" : "");
}

bool read_sector(const Disk& disk, std::uint64_t sector, std::uint8_t* bytes,
                 std::string* err) {
  return disk.image->read_at(sector * kSectorSize, bytes, kSectorSize, err);
}

// Appends the logical partitions that the extended partition holds: each
// table (EBR) gives one partition, at sectors counted from the table, and
// the link to the next table, counted from the extended partition's start.
bool read_logical_partitions(const Disk& disk, const Partition& extended,
                             std::vector<Partition>* partitions,
                             std::string* err) {
  std::set<std::uint64_t> seen;
  std::uint64_t ebr = extended.first_sector;
  std::uint8_t sector[kSectorSize];
  while (true) {
    if (!seen.insert(ebr).second ||
        seen.size() > static_cast<std::size_t>(kMaxLogicalPartitions)) {
      *err = disk.name + ": the chain of logical partitions in partition " +
             std::to_string(extended.number) + " loops";
      return false;
    }
    if (ebr >= disk.sectors) {
      *err = disk.name + ": the table of a logical partition at sector " +
             std::to_string(ebr) + " lies past the end of the disk";
      return false;
    }
    if (!read_sector(disk, ebr, sector, err)) return false;
    if (!has_boot_signature(sector)) {
      *err = disk.name + ": the table of a logical partition at sector " +
             std::to_string(ebr) + " is damaged";
      return false;
    }
    Partition logical = partition_entry(sector, 0);
    if (is_partition(logical) && !is_extended_type(logical.type)) {
      logical.number = static_cast<int>(partitions->size()) + 1;
      logical.first_sector += ebr;
      partitions->push_back(logical);
    }
    const Partition link = partition_entry(sector, 1);
    if (!is_extended_type(link.type)) return true;
    ebr = extended.first_sector + link.first_sector;
  }
}

// The partitions of an MBR disk, each at the index one below its number:
// the four primary slots, empty ones included, then the logical partitions
// of each extended partition in the table's order.
bool read_partitions(const Disk& disk, const std::uint8_t* mbr,
                     std::vector<Partition>* partitions, std::string* err) {
  for (int i = 0; i < fat::kPartitionEntries; ++i) {
    Partition primary = partition_entry(mbr, i);
    primary.number = i + 1;
    partitions->push_back(primary);
  }
  for (int i = 0; i < fat::kPartitionEntries; ++i) {
    const Partition extended = (*partitions)[static_cast<std::size_t>(i)];
    if (is_partition(extended) && is_extended_type(extended.type) &&
        !read_logical_partitions(disk, extended, partitions, err)) {
      return false;
    }
  }
  return true;
}

std::string numbers_text(const std::vector<int>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

// Fails with why no partition was taken, and which partitions hold FAT
// volumes for the variable to choose.
bool refuse_choice(const Disk& disk, const std::vector<Partition>& partitions,
                   const std::string& why, const std::string& variable,
                   std::string* err) {
  std::vector<int> holding_fat;
  std::uint8_t sector[kSectorSize];
  for (const Partition& partition : partitions) {
    if (!is_partition(partition) || is_extended_type(partition.type) ||
        !outside_the_disk(disk, partition).empty()) {
      continue;
    }
    if (!read_sector(disk, partition.first_sector, sector, err)) return false;
    if (looks_like_fat_boot_sector(sector)) {
      holding_fat.push_back(partition.number);
    }
  }
  *err = disk.name + ": " + why;
  if (holding_fat.empty()) {
    *err += "; no partition of the disk holds a FAT volume for " + variable +
            " to choose";
  } else if (holding_fat.size() == 1) {
    const std::string number = std::to_string(holding_fat[0]);
    *err = with_hint(*err, "partition " + number + " holds a FAT volume: set " +
                               variable + "=" + number);
  } else {
    *err = with_hint(*err, "partitions " + numbers_text(holding_fat) +
                               " hold FAT volumes: set " + variable +
                               " to one of them");
  }
  return false;
}

bool locate_in_partitions(const Disk& disk, const std::uint8_t* mbr, int number,
                          const std::string& variable, VolumeLocation* location,
                          std::string* err) {
  std::vector<Partition> partitions;
  if (!read_partitions(disk, mbr, &partitions, err)) return false;
  const Partition* chosen = nullptr;
  if (number == kFirstFatPartition) {
    for (const Partition& partition : partitions) {
      if (is_partition(partition) && is_fat_type(partition.type)) {
        chosen = &partition;
        break;
      }
    }
    if (chosen == nullptr) {
      return refuse_choice(disk, partitions,
                           "no partition of the disk is a FAT partition",
                           variable, err);
    }
  } else {
    const std::string named = "partition " + std::to_string(number);
    const std::size_t index = static_cast<std::size_t>(number - 1);
    if (number < 1 || index >= partitions.size() ||
        !is_partition(partitions[index])) {
      return refuse_choice(disk, partitions, "the disk has no " + named,
                           variable, err);
    }
    if (is_extended_type(partitions[index].type)) {
      return refuse_choice(
          disk, partitions,
          named + " is the extended partition, which holds the logical ones",
          variable, err);
    }
    chosen = &partitions[index];
  }
  const std::string outside = outside_the_disk(disk, *chosen);
  if (!outside.empty()) {
    *err = disk.name + ": " + outside;
    return false;
  }
  std::uint8_t boot[kSectorSize];
  if (!read_sector(disk, chosen->first_sector, boot, err)) return false;
  if (holds_no_fat_volume(boot)) {
    return refuse_choice(disk, partitions,
                         "partition " + std::to_string(chosen->number) +
                             " holds no FAT volume (it is unformatted, or "
                             "formatted for another system)",
                         variable, err);
  }
  location->offset = chosen->first_sector * kSectorSize;
  location->length = chosen->sectors * kSectorSize;
  const auto in_use = std::count_if(
      partitions.begin(), partitions.end(), [](const Partition& partition) {
        return is_partition(partition) && !is_extended_type(partition.type);
      });
  location->partition = in_use > 1 ? chosen->number : 0;
  return true;
}

std::string vhd_kind(std::uint32_t type) {
  return type == vhd::kDynamic        ? "a dynamic VHD"
         : type == vhd::kDifferencing ? "a differencing VHD"
                                      : "a VHD of type " + std::to_string(type);
}

bool starts_with(const std::uint8_t* bytes, const char* text) {
  return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

// A disk that starts with a VHD's footer: open_disk opens the dynamic
// ones, and leaves the others to be refused here.
bool refuse_vhd_start(const std::string& image_name, const std::uint8_t* head,
                      std::string* err) {
  const ImageFormat format = image_format(head, nullptr);
  if (format.kind != ImageFormat::Kind::kVhd) return true;
  // Only dynamic and differencing VHDs copy their footer to the start; a
  // fixed one starts with the disk's own first sector.
  if (format.vhd_type == vhd::kFixed) {
    *err = with_hint(image_name +
                         ": the image is damaged: it starts with the footer "
                         "of a fixed VHD, which has its footer at its end",
                     "qemu-img check may say more");
    return false;
  }
  return refuse(image_name, vhd_kind(format.vhd_type) + ", not a fixed one",
                err);
}

// A partition number from 1 to kMaxPartitionNumber, or -1 for anything
// else.
int partition_number(const std::string& text) {
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
    if (number > kMaxPartitionNumber) return -1;
  }
  return number == 0 ? -1 : number;
}

// The whole disk is the volume.
bool locate_bare_volume(const std::string& image_name, std::uint64_t disk_size,
                        int partition, const std::string& variable,
                        VolumeLocation* location, std::string* err) {
  if (partition != kFirstFatPartition) {
    *err = image_name + ": the image is a single volume, with no partition " +
           std::to_string(partition) + ": unset " + variable;
    return false;
  }
  location->offset = 0;
  location->length = disk_size;
  location->partition = 0;
  return true;
}

}  // namespace

std::string partition_numbers_text() {
  return "1 to " + std::to_string(fat::kPartitionEntries) +
         " for a primary partition or " +
         std::to_string(fat::kPartitionEntries + 1) + " to " +
         std::to_string(kMaxPartitionNumber) + " for a logical one";
}

bool parse_partition_number(const std::string& text,
                            const std::string& partition_variable,
                            int* partition, std::string* err) {
  if (text.empty()) {
    *partition = kFirstFatPartition;
    return true;
  }
  const int number = partition_number(text);
  if (number < 0) {
    *err = with_hint(
        partition_variable + " is \"" + text + "\", not a partition number",
        "set it to " + partition_numbers_text() +
            ", or leave it unset for the first FAT partition (or an image "
            "that is one volume)");
    return false;
  }
  *partition = number;
  return true;
}

bool locate_fat_volume(ImageFile* image, const std::string& image_name,
                       int partition, const std::string& partition_variable,
                       VolumeLocation* location, std::string* err) {
  std::uint64_t disk_size = image->size();
  if (disk_size < kSectorSize) {
    *err = image_name + ": too short for a disk image (" +
           std::to_string(disk_size) + " bytes)";
    return false;
  }
  std::uint8_t head[kSectorSize];
  if (!image->read_at(0, head, sizeof head, err)) return false;
  if (!refuse_vhd_start(image_name, head, err)) return false;

  bool vhd = false;
  if (disk_size >= kSectorSize + vhd::kFooterSize) {
    std::uint8_t footer[vhd::kFooterSize];
    if (!image->read_at(disk_size - vhd::kFooterSize, footer, sizeof footer,
                        err)) {
      return false;
    }
    const ImageFormat format = image_format(head, footer);
    if (format.kind == ImageFormat::Kind::kVhd) {
      if (format.vhd_type != vhd::kFixed) {
        return refuse(image_name,
                      vhd_kind(format.vhd_type) + ", not a fixed one", err);
      }
      if (!vhd_checksum_holds(footer, sizeof footer, vhd::VHD_Checksum)) {
        *err = image_name +
               ": the footer of the fixed VHD is damaged "
               "(its checksum does not hold)";
        return false;
      }
      disk_size -= vhd::kFooterSize;
      vhd = true;
    }
  }

  if (looks_like_fat_boot_sector(head)) {
    return locate_bare_volume(image_name, disk_size, partition,
                              partition_variable, location, err);
  }
  if (looks_like_mbr(head)) {
    for (int i = 0; i < fat::kPartitionEntries; ++i) {
      if (partition_entry(head, i).type == fat::kTypeGptProtective) {
        return refuse(image_name,
                      "a disk with a GPT partition table, which is not read "
                      "here",
                      err);
      }
    }
    const Disk disk{image, image_name, disk_size / kSectorSize, vhd};
    return locate_in_partitions(disk, head, partition, partition_variable,
                                location, err);
  }
  if (claims_fat_volume(head)) {
    return locate_bare_volume(image_name, disk_size, partition,
                              partition_variable, location, err);
  }
  *err = with_hint(image_name +
                       ": neither a FAT volume nor a disk with an MBR "
                       "partition table",
                   "if it is a disk image of another kind, " +
                       convert_to_raw_hint(image_name));
  return false;
}

bool begins_disk_image(const std::uint8_t* head, std::size_t size) {
  if (size >= std::strlen(vhd::kFooterCookie) &&
      starts_with(head, vhd::kFooterCookie)) {
    return true;
  }
  return size >= kSectorSize &&
         (image_format(head, nullptr).kind != ImageFormat::Kind::kRaw ||
          looks_like_mbr(head) || claims_fat_volume(head));
}

bool read_disk_shape(ImageFile* image, DiskShape* shape, std::string* err) {
  *shape = DiskShape();
  std::uint8_t sector[kSectorSize];
  if (image->size() < kSectorSize) return true;
  if (!image->read_at(0, sector, sizeof sector, err)) return false;
  const auto is_fat32 = [](const std::uint8_t* boot) {
    return get_le16(boot + fat::BPB_FATSz16) == 0;
  };
  if (looks_like_fat_boot_sector(sector)) {
    shape->layout = DiskShape::Layout::kVolume;
    shape->fat32 = is_fat32(sector);
    return true;
  }
  if (!looks_like_mbr(sector)) return true;
  shape->layout = DiskShape::Layout::kPartitionTable;
  const Partition first = partition_entry(sector, 0);
  shape->first_type = first.type;
  shape->first_is_fat = is_fat_type(first.type);
  const std::uint64_t offset =
      static_cast<std::uint64_t>(first.first_sector) * kSectorSize;
  if (!shape->first_is_fat || offset + kSectorSize > image->size()) {
    return true;
  }
  if (!image->read_at(offset, sector, sizeof sector, err)) return false;
  shape->fat32 = looks_like_fat_boot_sector(sector) && is_fat32(sector);
  return true;
}

std::string volume_name(const std::string& image_name,
                        const VolumeLocation& location) {
  if (location.partition == 0) return image_name;
  return image_name + " (partition " + std::to_string(location.partition) + ")";
}

}  // namespace kva2zeb
