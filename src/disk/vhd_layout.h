// Where a VHD keeps its numbers: the footer (at the end of every VHD, and
// copied to the start of a dynamic one), the dynamic disk header and the
// block allocation table, as byte offsets, all integers big-endian.
// Offsets carry the fields' names behind the structure's (VHD_ for the
// footer, DDH_ for the dynamic disk header), so that none is taken for a
// value.
#ifndef KVA2ZEB_DISK_VHD_LAYOUT_H_
#define KVA2ZEB_DISK_VHD_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {
namespace vhd {

constexpr std::size_t kFooterSize = 512;
constexpr char kFooterCookie[] = "conectix";  // 8 bytes at 0
constexpr std::size_t VHD_DataOffset = 16;    // 8: the dynamic header
constexpr std::size_t VHD_CurrentSize = 48;   // 8: the disk's bytes
constexpr std::size_t VHD_DiskType = 60;      // 4
constexpr std::size_t VHD_Checksum = 64;      // 4

constexpr std::uint32_t kFixed = 2;
constexpr std::uint32_t kDynamic = 3;
constexpr std::uint32_t kDifferencing = 4;

constexpr std::size_t kHeaderSize = 1024;
constexpr char kHeaderCookie[] = "cxsparse";     // 8 bytes at 0
constexpr std::size_t DDH_TableOffset = 16;      // 8
constexpr std::size_t DDH_MaxTableEntries = 28;  // 4
constexpr std::size_t DDH_BlockSize = 32;        // 4: data bytes of a block
constexpr std::size_t DDH_Checksum = 36;         // 4

constexpr std::size_t kCookieSize = 8;
// A checksum is the ones' complement of the sum of the structure's bytes,
// its own four bytes left out.
constexpr std::size_t kChecksumSize = 4;

// A table entry is a block's first sector in the file: its bitmap, one bit
// a sector with the first sector in the high bit of byte 0, padded to
// whole sectors, and then its data.
constexpr std::size_t kTableEntrySize = 4;
constexpr std::uint32_t kUnallocated = 0xFFFFFFFF;

}  // namespace vhd
}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VHD_LAYOUT_H_
