// Where a FAT disk keeps its numbers: the MBR's partition table, the boot
// sector, FAT32's FSInfo sector and the 32-byte directory entry, as byte
// offsets into each, and the values that those fields and the FAT's entries
// take. Offsets carry the fields' customary names (BPB_BytsPerSec), so that
// none is taken for the value FatGeometry reads from it.
#ifndef KVA2ZEB_FAT_FAT_LAYOUT_H_
#define KVA2ZEB_FAT_FAT_LAYOUT_H_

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
constexpr std::size_t BPB_FATSz32 = 36;      // 4
constexpr std::size_t BPB_ExtFlags32 = 40;   // 2
constexpr std::size_t BPB_RootClus32 = 44;   // 4
constexpr std::size_t BPB_FSInfo32 = 48;     // 2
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

constexpr std::uint8_t kStateDirty = 0x01;
// The extended signature's values: without a volume label and type, and
// with them.
constexpr std::uint8_t kExtendedSignatureShort = 0x28;
constexpr std::uint8_t kExtendedSignatureFull = 0x29;
// In BPB_ExtFlags32: mirroring off, and then the FAT in use in bits 0-3.
constexpr std::uint16_t kMirroringOff = 0x0080;
constexpr std::uint16_t kActiveFatMask = 0x000F;

constexpr std::uint32_t kMaxClusterSize = 64 * 1024;
// The FAT type follows from the count of data clusters, except that a
// boot sector of FAT32's layout is FAT32 whatever its count.
constexpr std::uint32_t kMaxFat12Clusters = 4084;
constexpr std::uint32_t kMaxFat16Clusters = 65524;
constexpr std::uint32_t kMaxFat32Clusters = 0x0FFFFFF5;
// Data clusters are numbered from 2.
constexpr std::uint32_t kFirstDataCluster = 2;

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

// FAT32's FSInfo sector.
constexpr std::size_t FSI_LeadSig = 0;       // 4
constexpr std::size_t FSI_StrucSig = 484;    // 4
constexpr std::size_t FSI_Free_Count = 488;  // 4
constexpr std::size_t FSI_Nxt_Free = 492;    // 4
constexpr std::size_t FSI_TrailSig = 508;    // 4
constexpr std::uint32_t kFsInfoLeadSignature = 0x41615252;
constexpr std::uint32_t kFsInfoStructSignature = 0x61417272;
constexpr std::uint32_t kFsInfoTrailSignature = 0xAA550000;
constexpr std::uint32_t kUnknownFreeCount = 0xFFFFFFFF;

// A directory entry.
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t DIR_Name = 0;  // 11: name 8, extension 3
constexpr std::size_t kNameSize = 11;
constexpr std::size_t DIR_Attr = 11;        // 1
constexpr std::size_t DIR_CrtTime = 14;     // 2
constexpr std::size_t DIR_CrtDate = 16;     // 2
constexpr std::size_t DIR_LstAccDate = 18;  // 2
constexpr std::size_t DIR_FstClusHI = 20;   // 2, FAT32 only
constexpr std::size_t DIR_ModTime = 22;     // 2
constexpr std::size_t DIR_ModDate = 24;     // 2
constexpr std::size_t DIR_FstClusLO = 26;   // 2
constexpr std::size_t DIR_FileSize = 28;    // 4

constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kLongName = 0x0F;  // all four low bits

// The first byte of an entry's name: 0x00 ends the directory, 0xE5 marks a
// deleted entry, 0x05 stands for a name that starts with 0xE5.
constexpr std::uint8_t kEndOfDirectory = 0x00;
constexpr std::uint8_t kDeleted = 0xE5;
constexpr std::uint8_t kStandsForDeletedByte = 0x05;

// No directory holds more entries than 16-bit entry numbers count: 2 MiB.
constexpr std::uint32_t kMaxDirectoryEntries = 65536;

}  // namespace fat
}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_FAT_LAYOUT_H_
