// Where a FAT volume keeps its numbers: the boot sector, FAT32's FSInfo
// sector and the 32-byte directory entry, as byte offsets into each, and
// the values that those fields and the FAT's entries take.
#ifndef KVA2ZEB_FAT_FAT_LAYOUT_H_
#define KVA2ZEB_FAT_FAT_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {
namespace fat {

// The boot sector. Its first 512 bytes hold the fields, whatever the
// sector size.
constexpr std::size_t kBootSectorSize = 512;
constexpr std::size_t kBytesPerSector = 11;     // 2 bytes
constexpr std::size_t kSectorsPerCluster = 13;  // 1
constexpr std::size_t kReservedSectors = 14;    // 2
constexpr std::size_t kFatCount = 16;           // 1
constexpr std::size_t kRootEntries = 17;        // 2, 0 on FAT32
constexpr std::size_t kTotalSectors16 = 19;     // 2, 0: see kTotalSectors32
constexpr std::size_t kFatSectors16 = 22;       // 2, 0 on FAT32
constexpr std::size_t kTotalSectors32 = 32;     // 4
// FAT12 and FAT16 only. The state byte is there only when the extended
// signature is: a boot sector from before DOS 4 has neither.
constexpr std::size_t kState16 = 37;  // 1, bit 0: not cleanly unmounted
constexpr std::size_t kExtendedSignature16 = 38;  // 1
// FAT32 only.
constexpr std::size_t kFatSectors32 = 36;         // 4
constexpr std::size_t kExtendedFlags = 40;        // 2
constexpr std::size_t kRootCluster = 44;          // 4
constexpr std::size_t kFsInfoSector = 48;         // 2
constexpr std::size_t kBackupBootSector = 50;     // 2
constexpr std::size_t kState32 = 65;              // 1, as kState16
constexpr std::size_t kExtendedSignature32 = 66;  // 1, as kExtendedSignature16
constexpr std::size_t kBootSignature = 510;       // 2: 0x55 0xAA

constexpr std::uint8_t kStateDirty = 0x01;
// The extended signature's values: without a volume label and type, and
// with them.
constexpr std::uint8_t kExtendedSignatureShort = 0x28;
constexpr std::uint8_t kExtendedSignatureFull = 0x29;
// In kExtendedFlags: mirroring off, and then the FAT in use in bits 0-3.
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
constexpr std::size_t kFsInfoLead = 0;         // 4
constexpr std::size_t kFsInfoStruct = 484;     // 4
constexpr std::size_t kFsInfoFreeCount = 488;  // 4
constexpr std::size_t kFsInfoNextFree = 492;   // 4
constexpr std::size_t kFsInfoTrail = 508;      // 4
constexpr std::uint32_t kFsInfoLeadSignature = 0x41615252;
constexpr std::uint32_t kFsInfoStructSignature = 0x61417272;
constexpr std::uint32_t kFsInfoTrailSignature = 0xAA550000;
constexpr std::uint32_t kUnknownFreeCount = 0xFFFFFFFF;

// A directory entry.
constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kEntryName = 0;  // 11: name 8, extension 3
constexpr std::size_t kNameSize = 11;
constexpr std::size_t kEntryAttributes = 11;   // 1
constexpr std::size_t kEntryCreateTime = 14;   // 2
constexpr std::size_t kEntryCreateDate = 16;   // 2
constexpr std::size_t kEntryAccessDate = 18;   // 2
constexpr std::size_t kEntryClusterHigh = 20;  // 2, FAT32 only
constexpr std::size_t kEntryWriteTime = 22;    // 2
constexpr std::size_t kEntryWriteDate = 24;    // 2
constexpr std::size_t kEntryClusterLow = 26;   // 2
constexpr std::size_t kEntryFileSize = 28;     // 4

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
