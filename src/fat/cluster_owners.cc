#include "fat/cluster_owners.h"

#include <utility>

namespace kva2zeb {

std::size_t ClusterOwners::home_of(std::uint32_t cluster) const {
  // The high bits of the product, so that clusters one after the other
  // spread over the table.
  const std::uint64_t hash = std::uint64_t{cluster} * 0x9e3779b97f4a7c15;
  return static_cast<std::size_t>(hash >> 32) & (slots_.size() - 1);
}

std::size_t ClusterOwners::slot_of(std::uint32_t cluster) const {
  std::size_t slot = home_of(cluster);
  while (slots_[slot].used && slots_[slot].cluster != cluster) {
    slot = (slot + 1) & (slots_.size() - 1);
  }
  return slot;
}

bool ClusterOwners::find(std::uint32_t cluster, std::uint64_t* owner) const {
  if (slots_.empty()) return false;
  const Slot& slot = slots_[slot_of(cluster)];
  if (!slot.used) return false;
  *owner = slot.owner;
  return true;
}

void ClusterOwners::set(std::uint32_t cluster, std::uint64_t owner) {
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 512 : old.size() * 2, Slot());
    for (const Slot& slot : old) {
      if (slot.used) slots_[slot_of(slot.cluster)] = slot;
    }
  }
  Slot& slot = slots_[slot_of(cluster)];
  if (!slot.used) ++used_;
  slot = Slot{owner, cluster, true};
}

void ClusterOwners::erase(std::uint32_t cluster) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = slot_of(cluster);
  if (!slots_[hole].used) return;
  slots_[hole].used = false;
  --used_;
  // Moves back each later entry of the run that its own slot does not put
  // after the hole, so that every search still finds what it looks for.
  for (std::size_t next = (hole + 1) & mask; slots_[next].used;
       next = (next + 1) & mask) {
    const std::size_t home = home_of(slots_[next].cluster);
    const bool home_after_hole =
        ((next - home) & mask) < ((next - hole) & mask);
    if (home_after_hole) continue;
    slots_[hole] = slots_[next];
    slots_[next].used = false;
    hole = next;
  }
}

}  // namespace kva2zeb
