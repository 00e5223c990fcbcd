/*
 * Builds a disk image in one zero-filled string; the writers patch it in place and return the
 * object, so calls chain and a later one overwrites an earlier one's bytes.
 */
#include "testing/hand_made_disk.h"

#include "disk/boot_sector_layout.h"
#include "disk/sector_size.h"
#include "dos/le_bytes.h"

namespace kva2zeb {

HandMadeDisk::HandMadeDisk(std::uint64_t sectors)
    : bytes_(sectors * kSectorSize, '\0') {}

HandMadeDisk& HandMadeDisk::entry(std::uint64_t table, int slot,
                                  std::uint8_t type, std::uint32_t first_sector,
                                  std::uint32_t sectors) {
  // Only type, start and size are set; first_sector is stored as given, so the caller works out
  // what an EBR's entry counts from.
  std::uint8_t* const entry =
      at(table) + fat::MBR_Table +
      static_cast<std::size_t>(slot) * fat::kPartitionEntrySize;
  entry[fat::PTE_System] = type;
  put_le32(first_sector, entry + fat::PTE_StLba);
  put_le32(sectors, entry + fat::PTE_SizLba);
  return sign(table);
}

HandMadeDisk& HandMadeDisk::boot_sector(std::uint64_t sector, bool fat32) {
  std::uint8_t* const boot = at(sector);
  boot[fat::BS_JmpBoot] = fat::kJumpShort;
  boot[fat::BS_JmpBoot + 1] = 0x3C;  // past the parameter block
  boot[fat::BS_JmpBoot + 2] = 0x90;  // NOP
  put_le16(static_cast<std::uint16_t>(kSectorSize), boot + fat::BPB_BytsPerSec);
  boot[fat::BPB_SecPerClus] = 4;
  put_le16(1, boot + fat::BPB_RsvdSecCnt);
  boot[fat::BPB_NumFATs] = 2;
  // FAT32 skips these fields rather than clearing them, so they are zero only if nothing wrote
  // them before.
  if (!fat32) {
    put_le16(512, boot + fat::BPB_RootEntCnt);
    put_le16(9, boot + fat::BPB_FATSz16);
  }
  return sign(sector);
}

// Offsets count from the image's start: byte 510 of sector 1 is 1022.
HandMadeDisk& HandMadeDisk::set(std::uint64_t offset, std::uint8_t value) {
  bytes_[offset] = static_cast<char>(value);
  return *this;
}

HandMadeDisk& HandMadeDisk::append(const std::string& bytes) {
  bytes_ += bytes;
  return *this;
}

// The sector must lie inside the image, and the pointer is good only until append grows the
// string.
std::uint8_t* HandMadeDisk::at(std::uint64_t sector) {
  return reinterpret_cast<std::uint8_t*>(&bytes_[sector * kSectorSize]);
}

HandMadeDisk& HandMadeDisk::sign(std::uint64_t sector) {
  put_le16(fat::kBootSignature, at(sector) + fat::BS_55AA);
  return *this;
}

}  // namespace kva2zeb
