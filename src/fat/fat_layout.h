// Where a FAT volume keeps its numbers beyond the boot sector's fields
// (disk/boot_sector_layout.h): FAT32's FSInfo sector and the 32-byte
// directory entry, as byte offsets into each, and the values that those
// fields, the boot sector's and the FAT's entries take. Offsets carry the
// fields' customary names (FSI_Free_Count), so that none is taken for the
// value read from it.
#ifndef KVA2ZEB_FAT_FAT_LAYOUT_H_
#define KVA2ZEB_FAT_FAT_LAYOUT_H_

#include <cstddef>
#include <cstdint>

#include "disk/boot_sector_layout.h"

namespace kva2zeb {
namespace fat {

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
