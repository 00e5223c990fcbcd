// Where a VirtualBox VDI keeps its numbers: the text and signature that
// open it, the header behind them and the block map, as byte offsets from
// the start of the file, all integers little-endian. Offsets carry the
// fields' names behind VDI_, so that none is taken for a value.
#ifndef KVA2ZEB_DISK_VDI_LAYOUT_H_
#define KVA2ZEB_DISK_VDI_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {
namespace vdi {

constexpr std::size_t VDI_Text = 0;                  // 64: "<<< ... >>>\n"
constexpr std::size_t VDI_Signature = 0x40;          // 4
constexpr std::size_t VDI_Version = 0x44;            // 4: major << 16 | minor
constexpr std::size_t VDI_HeaderSize = 0x48;         // 4: bytes from here on
constexpr std::size_t VDI_ImageType = 0x4C;          // 4
constexpr std::size_t VDI_ImageFlags = 0x50;         // 4
constexpr std::size_t VDI_Comment = 0x54;            // 256
constexpr std::size_t VDI_BlocksOffset = 0x154;      // 4: the block map
constexpr std::size_t VDI_DataOffset = 0x158;        // 4: data block 0
constexpr std::size_t VDI_Cylinders = 0x15C;         // 4, a legacy geometry
constexpr std::size_t VDI_Heads = 0x160;             // 4
constexpr std::size_t VDI_Sectors = 0x164;           // 4
constexpr std::size_t VDI_SectorSize = 0x168;        // 4
constexpr std::size_t VDI_Unused = 0x16C;            // 4
constexpr std::size_t VDI_DiskSize = 0x170;          // 8: the disk's bytes
constexpr std::size_t VDI_BlockSize = 0x178;         // 4: data bytes of a block
constexpr std::size_t VDI_BlockExtra = 0x17C;        // 4: bytes before them
constexpr std::size_t VDI_Blocks = 0x180;            // 4: entries of the map
constexpr std::size_t VDI_BlocksAllocated = 0x184;   // 4
constexpr std::size_t VDI_ImageUuid = 0x188;         // 16
constexpr std::size_t VDI_ModificationUuid = 0x198;  // 16
constexpr std::size_t VDI_ParentUuid = 0x1A8;        // 16
constexpr std::size_t VDI_ParentModificationUuid = 0x1B8;  // 16
// Only in the longer header of version 1.1: a geometry as the BIOS sees
// it (cylinders, heads, sectors, sector size, 4 bytes each).
constexpr std::size_t VDI_LchsGeometry = 0x1C8;  // 16

constexpr std::uint32_t kSignature = 0xbeda107f;
constexpr std::uint32_t kVersion1_1 = 0x00010001;
// The two header sizes of version 1.1, without and with the BIOS geometry.
constexpr std::uint32_t kHeaderSize = 0x180;
constexpr std::uint32_t kHeaderSizeWithGeometry = 0x190;

constexpr std::uint32_t kNormal = 1;  // blocks allocated as written
constexpr std::uint32_t kFixed = 2;   // every block allocated at the start
constexpr std::uint32_t kUndo = 3;
constexpr std::uint32_t kDifferencing = 4;

// A map entry is the index of the block's data among the data blocks, at
// VDI_DataOffset + index * (block extra + block size); two values say that
// the block holds zeros and has no data.
constexpr std::size_t kEntrySize = 4;
constexpr std::uint32_t kBlockFree = 0xFFFFFFFF;
constexpr std::uint32_t kBlockZero = 0xFFFFFFFE;

}  // namespace vdi
}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VDI_LAYOUT_H_
