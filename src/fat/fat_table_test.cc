// The FAT, read through a small cache, against what the host's FAT tools
// wrote into it.
#include "fat/fat_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fat/fat_geometry.h"
#include "testing/fat_test_support.h"
#include "testing/fat_tools.h"
#include "testing/memory_image.h"
#include "testing/test_support.h"

namespace kva2zeb {
namespace {

// A cache of two sectors drops and reads again what a chain across the
// whole FAT and a search of it need, FAT12 entries that straddle two
// sectors among them, and finds what the FAT holds.
TEST(FatTableTest, AChainAndAFreeSearchThroughASmallCache) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFloppy12, image);
  mtools_put(image, "/BIG.DAT", std::string(1400000, 'b'));
  std::string bytes = read_file(image);
  VolumeBytes expected(&bytes);
  const std::vector<std::uint32_t> chain =
      expected.chain(expected.first_cluster(expected.entry("BIG     DAT")));
  std::vector<std::uint32_t> free;
  for (std::uint32_t c = 2; c <= expected.last_cluster(); ++c) {
    if (expected.fat_entry(c) == 0) free.push_back(c);
  }

  MemoryImage memory(bytes);
  FatGeometry geometry;
  std::string err;
  ASSERT_TRUE(
      read_fat_geometry(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        VolumeLocation{0, bytes.size()}, &geometry, &err))
      << err;
  FatTable fat(&geometry, 2 * 512);
  std::vector<std::uint32_t> walked;
  ASSERT_TRUE(fat.chain(&memory, chain.front(), chain.size() + 1, "BIG.DAT",
                        &walked, &err))
      << err;
  EXPECT_EQ(walked, chain);
  std::vector<std::uint32_t> found;
  ASSERT_TRUE(fat.find_free(&memory, chain.back(),
                            static_cast<std::uint32_t>(free.size()) + 1, &found,
                            &err))
      << err;
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, free);
  // Read whole, the FAT gives the search the same clusters, in order.
  ASSERT_TRUE(fat.read_whole(&memory, &err)) << err;
  std::vector<std::uint32_t> found_after_whole;
  ASSERT_TRUE(fat.find_free(&memory, 2,
                            static_cast<std::uint32_t>(free.size()) + 1,
                            &found_after_whole, &err))
      << err;
  EXPECT_EQ(found_after_whole, free);
}

// Cluster 2, the first, the only one free: found from any start, through
// the cache and through the FAT read whole.
TEST(FatTableTest, FindsCluster2WhenItIsTheOnlyFreeOne) {
  SKIP_WITHOUT_FAT_TOOLS();
  TempDir dir;
  const std::string image = dir / "test.img";
  make_volume(FatKind::kFat16, image);
  mtools_put(image, "/FIRST.DAT", "first");
  std::string bytes = read_file(image);
  const std::uint32_t free_clusters = VolumeBytes(&bytes).free_clusters();
  mtools_put(image, "/FULL.DAT", std::string(free_clusters * 512, 'f'));
  mtools("mdel", image, "::/FIRST.DAT");
  bytes = read_file(image);
  VolumeBytes v(&bytes);
  ASSERT_EQ(v.free_clusters(), 1u);
  ASSERT_EQ(v.fat_entry(2), 0u);

  MemoryImage memory(bytes);
  FatGeometry geometry;
  std::string err;
  ASSERT_TRUE(
      read_fat_geometry(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        VolumeLocation{0, bytes.size()}, &geometry, &err))
      << err;
  for (bool whole : {false, true}) {
    FatTable fat(&geometry);
    if (whole) {
      ASSERT_TRUE(fat.read_whole(&memory, &err)) << err;
    }
    for (std::uint32_t start : {0u, 2u, 3u, v.last_cluster()}) {
      std::vector<std::uint32_t> found;
      ASSERT_TRUE(fat.find_free(&memory, start, 2, &found, &err)) << err;
      EXPECT_EQ(found, std::vector<std::uint32_t>{2})
          << "from " << start << (whole ? ", read whole" : "");
    }
  }
}

}  // namespace
}  // namespace kva2zeb
