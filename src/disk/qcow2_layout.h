// Where a qcow2 image keeps its numbers: the header (versions 2 and 3),
// its extensions, the L1 and L2 tables that map the disk's clusters, the
// refcount table and blocks, and the snapshot table, as byte offsets, all
// integers big-endian. Offsets carry the fields' names behind QCOW_ (the
// header), EXT_ (an extension) and SNAP_ (a snapshot's entry), so that
// none is taken for a value.
#ifndef KVA2ZEB_DISK_QCOW2_LAYOUT_H_
#define KVA2ZEB_DISK_QCOW2_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {
namespace qcow {

constexpr std::size_t QCOW_Magic = 0;  // 4
constexpr char kMagic[] = "QFI\xfb";
constexpr std::size_t QCOW_Version = 4;                 // 4: 2 or 3
constexpr std::size_t QCOW_BackingFileOffset = 8;       // 8: its name
constexpr std::size_t QCOW_BackingFileSize = 16;        // 4: bytes of it
constexpr std::size_t QCOW_ClusterBits = 20;            // 4
constexpr std::size_t QCOW_Size = 24;                   // 8: the disk's bytes
constexpr std::size_t QCOW_CryptMethod = 32;            // 4: 0 for none
constexpr std::size_t QCOW_L1Size = 36;                 // 4: entries
constexpr std::size_t QCOW_L1TableOffset = 40;          // 8
constexpr std::size_t QCOW_RefcountTableOffset = 48;    // 8
constexpr std::size_t QCOW_RefcountTableClusters = 56;  // 4
constexpr std::size_t QCOW_NbSnapshots = 60;            // 4
constexpr std::size_t QCOW_SnapshotsOffset = 64;        // 8
constexpr std::size_t kHeaderSizeV2 = 72;
// Version 3 only; version 2 reads as if they were 0, refcounts 16 bits.
constexpr std::size_t QCOW_IncompatibleFeatures = 72;  // 8
constexpr std::size_t QCOW_CompatibleFeatures = 80;    // 8
constexpr std::size_t QCOW_AutoclearFeatures = 88;     // 8
constexpr std::size_t QCOW_RefcountOrder = 96;         // 4: log2 of bits
constexpr std::size_t QCOW_HeaderLength = 100;         // 4
constexpr std::size_t QCOW_CompressionType = 104;      // 1, if long enough
constexpr std::size_t kHeaderSizeV3 = 104;
constexpr std::uint32_t kDefaultRefcountOrder = 4;

// Incompatible feature bits.
constexpr std::uint64_t kDirty = 1;  // refcounts may be wrong (lazy)
constexpr std::uint64_t kCorrupt = 2;
constexpr std::uint64_t kExternalDataFile = 4;
constexpr std::uint64_t kCompressionType = 8;  // the header's byte says it
constexpr std::uint64_t kExtendedL2 = 16;      // subclusters
constexpr std::uint64_t kKnownIncompatible =
    kDirty | kCorrupt | kExternalDataFile | kCompressionType | kExtendedL2;
constexpr std::uint8_t kDeflate = 0;

constexpr std::uint32_t kMinClusterBits = 9;
constexpr std::uint32_t kMaxClusterBits = 21;
constexpr std::uint32_t kMaxRefcountOrder = 6;
constexpr std::uint32_t kMaxBackingFileSize = 1023;

// Header extensions follow the header, each its type, its length and its
// data padded to 8 bytes; type 0 ends them.
constexpr std::size_t EXT_Type = 0;    // 4
constexpr std::size_t EXT_Length = 4;  // 4
constexpr std::size_t kExtensionHead = 8;
constexpr std::uint32_t kEndOfExtensions = 0;
constexpr std::uint32_t kBackingFormatExtension = 0xe2792aca;

// An L1 entry: the L2 table's offset, and whether its refcount is 1.
constexpr std::size_t kEntrySize = 8;
constexpr std::uint64_t kL1OffsetMask = 0x00fffffffffffe00;
// An L2 entry: a standard cluster's offset (0: not allocated), whether it
// reads as zeros (version 3), or, compressed, its offset and extra sectors
// in fields whose widths the cluster size sets.
constexpr std::uint64_t kL2OffsetMask = 0x00fffffffffffe00;
constexpr std::uint64_t kCopied = std::uint64_t{1} << 63;  // refcount is 1
constexpr std::uint64_t kCompressed = std::uint64_t{1} << 62;
constexpr std::uint64_t kZero = 1;
// Bits that a standard L2 entry keeps 0: 1 to 8 and 56 to 61.
constexpr std::uint64_t kL2Reserved = 0x3f000000000001fe;
constexpr std::uint64_t kL1Reserved = 0x7f000000000001ff;
// A compressed cluster counts its sectors of 512 bytes.
constexpr std::uint64_t kCompressedSector = 512;

// A refcount table entry: a refcount block's offset (0: none yet).
constexpr std::uint64_t kRefcountOffsetMask = 0xfffffffffffffe00;

// A snapshot's entry in the snapshot table, padded to 8 bytes: its L1
// table, then its extra data, its id and its name.
constexpr std::size_t SNAP_L1TableOffset = 0;   // 8
constexpr std::size_t SNAP_L1Size = 8;          // 4
constexpr std::size_t SNAP_IdSize = 12;         // 2
constexpr std::size_t SNAP_NameSize = 14;       // 2
constexpr std::size_t SNAP_ExtraDataSize = 36;  // 4
constexpr std::size_t kSnapshotHead = 40;

}  // namespace qcow
}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_QCOW2_LAYOUT_H_
