#include "fat/cluster_owners.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kva2zeb {
namespace {

// Sets and erases, at random, clusters from a few ranges: some close
// together, as a file's chain is, some far apart, so that runs of taken
// slots form, wrap around the table's end and are cut by erases; after
// every step each cluster asked for has the owner a map gives it.
TEST(ClusterOwnersTest, AgreesWithAMapThroughSetsAndErases) {
  std::mt19937 random(11);
  for (std::uint32_t spread : {64u, 4096u, 0x0ffffff0u}) {
    ClusterOwners owners;
    std::map<std::uint32_t, std::uint64_t> want;
    std::uniform_int_distribution<std::uint32_t> cluster(2, spread + 1);
    for (unsigned step = 0; step < 20000; ++step) {
      const std::uint32_t c = cluster(random);
      if (random() % 3 == 0) {
        owners.erase(c);
        want.erase(c);
      } else {
        owners.set(c, step);
        want[c] = step;
      }
      const std::uint32_t asked = cluster(random);
      std::uint64_t owner = 0;
      const auto found = want.find(asked);
      ASSERT_EQ(owners.find(asked, &owner), found != want.end())
          << "spread " << spread << ", step " << step << ", cluster " << asked;
      if (found != want.end()) {
        ASSERT_EQ(owner, found->second);
      }
    }
    for (const auto& [c, o] : want) {
      std::uint64_t owner = 0;
      ASSERT_TRUE(owners.find(c, &owner)) << "cluster " << c;
      EXPECT_EQ(owner, o);
    }
  }
}

}  // namespace
}  // namespace kva2zeb
