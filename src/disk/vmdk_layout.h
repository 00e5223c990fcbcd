// Where a VMDK keeps its numbers: the header of a sparse extent (at the
// start of a monolithicSparse or streamOptimized file, and copied into the
// footer of a stream whose grain directory follows its grains), its grain
// directories and grain tables, and the markers of a stream, as byte
// offsets, all integers little-endian. Offsets carry the fields' names
// behind the structure's (VMDK_ for the header, GM_ for a grain marker).
#ifndef KVA2ZEB_DISK_VMDK_LAYOUT_H_
#define KVA2ZEB_DISK_VMDK_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {
namespace vmdk {

// A sparse extent's header, an ESX server's COW disk's, or a descriptor
// file's first line, each at 0.
constexpr std::size_t VMDK_Magic = 0;
constexpr char kSparseMagic[] = "KDMV";
constexpr char kCowdMagic[] = "COWD";
constexpr char kDescriptorStart[] = "# Disk DescriptorFile";

constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t VMDK_Version = 4;             // 4: 1, 2 or 3
constexpr std::size_t VMDK_Flags = 8;               // 4
constexpr std::size_t VMDK_Capacity = 12;           // 8: the disk's sectors
constexpr std::size_t VMDK_GrainSize = 20;          // 8: sectors of a grain
constexpr std::size_t VMDK_DescriptorOffset = 28;   // 8: in sectors
constexpr std::size_t VMDK_DescriptorSize = 36;     // 8: in sectors
constexpr std::size_t VMDK_NumGTEsPerGT = 44;       // 4
constexpr std::size_t VMDK_RgdOffset = 48;          // 8: in sectors
constexpr std::size_t VMDK_GdOffset = 56;           // 8: in sectors
constexpr std::size_t VMDK_OverHead = 64;           // 8: sectors before grains
constexpr std::size_t VMDK_UncleanShutdown = 72;    // 1
constexpr std::size_t VMDK_CompressAlgorithm = 77;  // 2

constexpr std::uint32_t kMinVersion = 1;
constexpr std::uint32_t kMaxVersion = 3;

constexpr std::uint32_t kRedundantTables = 1u << 1;
// A grain table entry of 1 is a grain of zeros.
constexpr std::uint32_t kZeroedGrainEntries = 1u << 2;
constexpr std::uint32_t kCompressedGrains = 1u << 16;
constexpr std::uint32_t kMarkers = 1u << 17;
constexpr std::uint16_t kDeflate = 1;

// The grain directory of a stream whose header says this lies behind its
// grains, and the footer near the end of the file gives it.
constexpr std::uint64_t kGdAtEnd = 0xFFFFFFFFFFFFFFFFull;

// The tables' entries are sectors of the file; 0 is a grain not allocated.
constexpr std::size_t kEntrySize = 4;
constexpr std::uint32_t kUnallocated = 0;
constexpr std::uint32_t kZeroedGrain = 1;
constexpr std::uint32_t kEntriesPerTable = 512;

// A stream's compressed grain starts with its marker: the grain's first
// sector of the disk and the bytes of the zlib stream that follow.
constexpr std::size_t GM_Lba = 0;   // 8
constexpr std::size_t GM_Size = 8;  // 4
constexpr std::size_t kGrainMarkerSize = 12;
// The sectors at the end of a stream whose directory is at its end: the
// footer's marker, the footer (a copy of the header that gives the
// directory), and the end-of-stream marker.
constexpr std::uint64_t kFooterFromEnd = 2 * kHeaderSize;

}  // namespace vmdk
}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VMDK_LAYOUT_H_
