// The first sector of a disk or of a volume: a FAT boot sector's fields
// and the MBR's partition table, which tell a bare volume from a
// partitioned disk. Offsets carry the fields' customary names
// (BPB_BytsPerSec), so that none is taken for the value read from it.
#ifndef KVA2ZEB_DISK_BOOT_SECTOR_LAYOUT_H_
#define KVA2ZEB_DISK_BOOT_SECTOR_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {
namespace fat {

// A boot sector, and the MBR, which the partition table's sectors are
// counted in. A boot sector's first 512 bytes hold the fields, whatever the
// volume's sector size.
constexpr std::size_t kBootSectorSize = 512;
constexpr std::size_t BS_JmpBoot = 0;       // 3: a jump to the boot code
constexpr std::size_t BPB_BytsPerSec = 11;  // 2 bytes
constexpr std::size_t BPB_SecPerClus = 13;  // 1
constexpr std::size_t BPB_RsvdSecCnt = 14;  // 2
constexpr std::size_t BPB_NumFATs = 16;     // 1
constexpr std::size_t BPB_RootEntCnt = 17;  // 2, 0 on FAT32
constexpr std::size_t BPB_TotSec16 = 19;    // 2, 0: see BPB_TotSec32
constexpr std::size_t BPB_FATSz16 = 22;     // 2, 0 on FAT32
constexpr std::size_t BPB_TotSec32 = 32;    // 4
// FAT12 and FAT16 only. The state byte is there only when the extended
// signature is: a boot sector from before DOS 4 has neither.
constexpr std::size_t BS_NTres = 37;    // 1, bit 0: not cleanly unmounted
constexpr std::size_t BS_BootSig = 38;  // 1
// FAT32 only.
constexpr std::size_t BPB_FATSz32 = 36;     // 4
constexpr std::size_t BPB_ExtFlags32 = 40;  // 2
constexpr std::size_t BPB_RootClus32 = 44;  // 4
constexpr std::size_t BPB_FSInfo32 = 48;    // 2
constexpr std::uint16_t kNoFsInfo = 0xFFFF;
constexpr std::size_t BPB_BkBootSec32 = 50;  // 2
constexpr std::size_t BS_NTres32 = 65;       // 1, as BS_NTres
constexpr std::size_t BS_BootSig32 = 66;     // 1, as BS_BootSig
// The boot signature ends a boot sector and the MBR alike.
constexpr std::size_t BS_55AA = 510;              // 2
constexpr std::uint16_t kBootSignature = 0xAA55;  // little-endian: 0x55 0xAA

// The jump that starts a FAT boot sector: a near jump, or a short one
// (followed by a NOP, mostly).
constexpr std::uint8_t kJumpNear = 0xE9;
constexpr std::uint8_t kJumpShort = 0xEB;

// The MBR's partition table: four entries, and in an EBR (an extended
// partition's table) the logical partition and the link to the next EBR.
constexpr std::size_t MBR_Table = 446;
constexpr std::size_t kPartitionEntrySize = 16;
constexpr int kPartitionEntries = 4;
// A partition entry.
constexpr std::size_t PTE_Boot = 0;     // 1
constexpr std::size_t PTE_System = 4;   // 1: the partition's type
constexpr std::size_t PTE_StLba = 8;    // 4: its first sector
constexpr std::size_t PTE_SizLba = 12;  // 4: its sectors

constexpr std::uint8_t kNotBootable = 0x00;
constexpr std::uint8_t kBootable = 0x80;

// The partition types (PTE_System) of FAT volumes, each also hidden: the
// type with kHiddenType's bit set (0x11 for a hidden FAT12 volume).
constexpr std::uint8_t kTypeFat12 = 0x01;
constexpr std::uint8_t kTypeFat16Small = 0x04;  // below 32 MiB
constexpr std::uint8_t kTypeFat16 = 0x06;
constexpr std::uint8_t kTypeFat32 = 0x0B;
constexpr std::uint8_t kTypeFat32Lba = 0x0C;
constexpr std::uint8_t kTypeFat16Lba = 0x0E;
constexpr std::uint8_t kHiddenType = 0x10;
// Extended partitions, which hold an EBR chain: DOS's, its LBA form and
// Linux's.
constexpr std::uint8_t kTypeExtended = 0x05;
constexpr std::uint8_t kTypeExtendedLba = 0x0F;
constexpr std::uint8_t kTypeLinuxExtended = 0x85;
// The one partition of a GPT disk's protective MBR.
constexpr std::uint8_t kTypeGptProtective = 0xEE;

}  // namespace fat
}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_BOOT_SECTOR_LAYOUT_H_
