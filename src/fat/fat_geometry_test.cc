// Boot sectors as mkfs.fat, older systems and hand edits lay volumes out:
// each volume read and replaced as DOS does, and left as the tools see it.
#include "fat/fat_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "fat/fat_volume.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

using kva2zeb::operator<<;

// Volumes that DOS uses as they are, however mkfs.fat or an older system
// laid them out; some finished by hand where mkfs.fat makes no such volume.
struct GeometryCase {
  const char* label;
  const char* options;  // mkfs.fat's
  int kilobytes;
  FatVolume::Type type;
  void (*edit)(std::string* bytes);  // once mtools has put the files
  // Undoes the edit for mtools and fsck.fat, which cannot read the volume.
  void (*undo)(std::string* bytes) = nullptr;
};

// Sets the sector count so that the volume has exactly that many data
// clusters, growing or cutting the image to match; the FAT that mkfs.fat
// sized must hold them.
template <std::uint32_t kClusters>
void with_clusters(std::string* b) {
  auto* boot = reinterpret_cast<std::uint8_t*>(&(*b)[0]);
  const std::uint32_t total =
      first_data_sector(boot) + kClusters * boot[fat::BPB_SecPerClus];
  const bool small = total < 0x10000 && get_le16(boot + fat::BPB_FATSz16) != 0;
  put_le16(static_cast<std::uint16_t>(small ? total : 0),
           boot + fat::BPB_TotSec16);
  put_le32(small ? 0 : total, boot + fat::BPB_TotSec32);
  const std::size_t bytes_per_sector = get_le16(boot + fat::BPB_BytsPerSec);
  b->resize(std::size_t{total} * bytes_per_sector);
  boot = reinterpret_cast<std::uint8_t*>(&(*b)[0]);
  if (get_le16(boot + fat::BPB_FATSz16) == 0) {
    // FAT32's backup of the boot sector, and FSInfo's count of what is
    // free.
    std::memcpy(boot + get_le16(boot + fat::BPB_BkBootSec32) * bytes_per_sector,
                boot, fat::kBootSectorSize);
    put_le32(VolumeBytes(b).free_clusters(),
             boot + get_le16(boot + fat::BPB_FSInfo32) * bytes_per_sector +
                 fat::FSI_Free_Count);
  }
}

// A boot sector from before DOS 4: the parameter block ends at the total
// sector count, and what follows is boot code, here bytes that would read
// as a dirty flag.
template <bool kFat32>
void before_dos_4(std::string* b) {
  const std::size_t from = kFat32 ? fat::BS_NTres32 - 1 : fat::BS_NTres - 1;
  for (std::size_t at = from; at < from + 26; ++at) (*b)[at] = '\x01';
}

// A fixed root whose entries end inside its last sector: 17 of them take
// two sectors, as 32 do. mtools counts one sector and fsck.fat refuses
// such a root, so they read the volume with its 32 entries.
template <std::uint16_t kEntries>
void root_entries(std::string* b) {
  put_le16(kEntries, VolumeBytes(b).raw(fat::BPB_RootEntCnt));
}

// FAT32 with mirroring on (ExtFlags bit 7 clear) reads the first FAT: the
// second is made stale where DOSMGR.DAT's chain starts, and the first
// copied over it again for the tools.
std::size_t second_fat(const std::string& b) {
  const auto* boot = reinterpret_cast<const std::uint8_t*>(b.data());
  const std::size_t bytes_per_sector = get_le16(boot + fat::BPB_BytsPerSec);
  return (get_le16(boot + fat::BPB_RsvdSecCnt) +
          std::size_t{get_le32(boot + fat::BPB_FATSz32)}) *
         bytes_per_sector;
}

void stale_second_fat(std::string* b) {
  VolumeBytes v(b);
  ASSERT_EQ(get_le16(v.raw(fat::BPB_ExtFlags32)) & fat::kMirroringOff, 0);
  const std::size_t in_fat =
      v.fat_entry_offset(data_file_cluster(&v)) - v.fat_entry_offset(0);
  put_le32(0, v.raw(second_fat(*b) + in_fat));
}

void mirror_first_fat(std::string* b) {
  const std::size_t second = second_fat(*b);
  const std::size_t first = VolumeBytes(b).fat_entry_offset(0);
  b->replace(second, second - first, *b, first, second - first);
}

const GeometryCase kGeometries[] = {
    // FATs larger than their clusters need.
    {"fat12_of_64_sector_clusters", "-F 12 -s 64", 8192,
     FatVolume::Type::kFat12, nullptr},
    {"fat12_of_32_sector_clusters", "-F 12 -s 32", 60000,
     FatVolume::Type::kFat12, nullptr},
    {"fat16_of_128_sector_clusters", "-F 16 -s 128", 262144,
     FatVolume::Type::kFat16, nullptr},
    {"fat12_of_4096_byte_sectors", "-F 12 -S 4096 -s 8", 100000,
     FatVolume::Type::kFat12, nullptr},
    // The type's boundaries, from the cluster count alone.
    {"fat12_of_4084_clusters", "-F 12 -s 1", 2048, FatVolume::Type::kFat12,
     with_clusters<4084>},
    {"fat16_of_4085_clusters", "-F 16 -s 1", 4096, FatVolume::Type::kFat16,
     with_clusters<4085>},
    {"fat16_of_65524_clusters", "-F 16 -s 1", 33000, FatVolume::Type::kFat16,
     with_clusters<65524>},
    {"fat32_of_65525_clusters", "-F 32 -s 1", 40960, FatVolume::Type::kFat32,
     with_clusters<65525>},
    {"fat12_before_dos_4", "-F 12", 1440, FatVolume::Type::kFat12,
     before_dos_4<false>},
    {"fat16_before_dos_4", "-F 16 -s 1", 4096, FatVolume::Type::kFat16,
     before_dos_4<false>},
    {"fat32_without_extended_signature", "-F 32 -s 1", 40960,
     FatVolume::Type::kFat32, before_dos_4<true>},
    {"fat32_mirrored_with_a_stale_second_fat", "-F 32 -s 1", 40960,
     FatVolume::Type::kFat32, stale_second_fat, mirror_first_fat},
    {"root_ending_inside_a_sector", "-F 16 -s 1 -r 32", 4096,
     FatVolume::Type::kFat16, root_entries<17>, root_entries<32>},
};

class FatVolumeGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(FatVolumeGeometry, ReadsAndReplacesAsTheToolsDo) {
  SKIP_WITHOUT_FAT_TOOLS();
  const GeometryCase& c = GetParam();
  TempDir dir;
  const std::string image = dir / "test.img";
  must_run("mkfs.fat -C " + std::string(c.options) + " " + shell_quote(image) +
           " " + std::to_string(c.kilobytes));
  mtools("mmd", image, "::/_DAT");
  // Three clusters of the largest size, many of the smallest.
  const std::string old_data = pattern(70000, 'o');
  mtools_put(image, "/_DAT/DOSMGR.DAT", old_data);
  std::string bytes = read_file(image);
  if (c.edit != nullptr) c.edit(&bytes);
  // fsck.fat reads a dirty flag and a label where a boot sector from
  // before DOS 4 has none: what it says of the volume before, it may say
  // again after the replace, and nothing more.
  const auto tools_see = [&](std::string b) {
    if (c.undo != nullptr) c.undo(&b);
    write_file(image, b);
    return fsck_volume(image);
  };
  const FsckReport made = tools_see(bytes);

  MemoryImage memory(bytes);
  std::string err;
  std::unique_ptr<FatVolume> volume = open_volume(&memory, &err);
  ASSERT_NE(volume, nullptr) << err;
  EXPECT_EQ(volume->type(), c.type);
  std::string read;
  ASSERT_TRUE(read_whole(volume.get(), "_DAT\\DOSMGR.DAT", &read, &err)) << err;
  EXPECT_TRUE(read == old_data);
  const std::string new_data = pattern(140000, 'n');
  ASSERT_TRUE(volume->replace_through(
      &memory, dos_path_names("_DAT\\DOSMGR.DAT"), new_data, &err))
      << err;

  const FsckReport report = tools_see(memory.bytes());
  EXPECT_EQ(report.exit_code, made.exit_code);
  EXPECT_EQ(report.messages, made.messages);
  EXPECT_TRUE(mtools_read(image, "/_DAT/DOSMGR.DAT") == new_data);
}

INSTANTIATE_TEST_SUITE_P(Cases, FatVolumeGeometry,
                         testing::ValuesIn(kGeometries),
                         case_label<GeometryCase>);

}  // namespace
}  // namespace kva2zeb
