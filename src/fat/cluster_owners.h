// Which walked chain holds each cluster, for the refusal of two chains that
// meet: a run walks one chain for each icon, so this is asked once for each
// cluster of every file it reads.
#ifndef KVA2ZEB_FAT_CLUSTER_OWNERS_H_
#define KVA2ZEB_FAT_CLUSTER_OWNERS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kva2zeb {

// Clusters and their owners in one array, open addressing, kept at most
// half full: no allocation for each cluster, as a node map would take.
class ClusterOwners {
 public:
  // The owner of cluster, or false where it has none.
  bool find(std::uint32_t cluster, std::uint64_t* owner) const;
  // Gives cluster to owner, in place of any owner before.
  void set(std::uint32_t cluster, std::uint64_t owner);
  // Takes cluster from its owner, if it has one.
  void erase(std::uint32_t cluster);

 private:
  struct Slot {
    std::uint64_t owner = 0;
    std::uint32_t cluster = 0;
    bool used = false;
  };

  // Where cluster is, or the empty slot where it would go.
  std::size_t slot_of(std::uint32_t cluster) const;
  std::size_t home_of(std::uint32_t cluster) const;

  std::vector<Slot> slots_;  // a power of two of them, or none
  std::size_t used_ = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_CLUSTER_OWNERS_H_
