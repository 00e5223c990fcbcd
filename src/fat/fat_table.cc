/*
 * Reads, follows, searches and changes the entries of a FAT12, FAT16 or FAT32 allocation table in
 * an image file. Single lookups go through a cache of sectors that drops the oldest loaded first;
 * following a chain and the free search are built on them. A read of the whole table instead fills
 * two bitmaps, one of used clusters and one of clusters that another entry names as next, and
 * while these are filled the free search needs no sectors. A change takes two calls in order: the
 * sectors are first read from each FAT copy, then patched and written back.
 */
#include "fat/fat_table.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>

#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// The sectors that the free search reads at once.
constexpr std::uint32_t kSearchReadAhead = 8;

// The bytes that read_whole reads at once: a multiple of every sector
// size and of 3, so that no FAT12 entry straddles two reads.
constexpr std::size_t kWholeReadSize = std::size_t{3} << 18;

// The bytes of free FAT16 or FAT32 entries that read_whole passes at once.
constexpr std::size_t kZeroLine = 64;

// Needs kZeroLine readable bytes at line. The words are copied out with memcpy because line may
// not be aligned for a 64-bit load, and they are ORed together, so one test at the end covers
// them.
bool all_zero(const std::uint8_t* line) {
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < kZeroLine; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, line + i, sizeof word);
    any |= word;
  }
  return any == 0;
}

// The caller keeps n below 64 times the vector's size, as nothing is checked here. Bit 130 is bit
// 2 of word 2.
bool bit(const std::vector<std::uint64_t>& bits, std::uint32_t n) {
  return (bits[n / 64] >> (n % 64) & 1) != 0;
}

void set_bit(std::vector<std::uint64_t>* bits, std::uint32_t n) {
  (*bits)[n / 64] |= std::uint64_t{1} << (n % 64);
}

}  // namespace

// The cache holds enough for the chains and directories of a run; a free
// search that goes over the whole FAT drops the sectors it read first.
FatTable::FatTable(const FatGeometry* geometry, std::size_t cache_bytes)
    : g_(geometry),
      capacity_(
          std::max<std::size_t>(2, cache_bytes / geometry->bytes_per_sector)) {}

// A FAT12 entry takes one and a half bytes, so neighbours share a byte: cluster 4 starts at byte 6
// and cluster 5 at byte 7, whose low half belongs to 4 and high half to 5.
std::size_t FatTable::entry_offset(std::uint32_t cluster) const {
  switch (g_->type) {
    case FatType::kFat12:
      return cluster + cluster / 2;
    case FatType::kFat16:
      return std::size_t{cluster} * 2;
    case FatType::kFat32:
      break;
  }
  return std::size_t{cluster} * 4;
}

// The sectors of the entry's first and last byte, which differ only when a FAT12 entry straddles a
// boundary. With 512-byte sectors, cluster 341 starts at byte 511 and ends at byte 512, which
// gives sectors 0 and 1.
std::pair<std::uint32_t, std::uint32_t> FatTable::entry_sectors(
    std::uint32_t cluster) const {
  const std::size_t first = entry_offset(cluster);
  const std::size_t last = first + (g_->type == FatType::kFat32 ? 3 : 1);
  return {static_cast<std::uint32_t>(first / g_->bytes_per_sector),
          static_cast<std::uint32_t>(last / g_->bytes_per_sector)};
}

// Both sectors from entry_sectors must already be in the map, since at() throws for one that is
// absent. Each byte is looked up by its own sector, so a straddling entry needs no special case.
std::uint32_t FatTable::get(const FatSectors& sectors,
                            std::uint32_t cluster) const {
  const std::size_t offset = entry_offset(cluster);
  const auto byte = [&](std::size_t at) {
    return sectors.at(static_cast<std::uint32_t>(
        at / g_->bytes_per_sector))[at % g_->bytes_per_sector];
  };
  switch (g_->type) {
    case FatType::kFat12: {
      // With bytes AB CD EF at offset 3, cluster 2 reads the pair 0xCDAB and keeps 0xDAB, while
      // cluster 3 reads 0xEFCD from offset 4 and keeps 0xEFC.
      const std::uint32_t pair =
          std::uint32_t{byte(offset)} | std::uint32_t{byte(offset + 1)} << 8;
      return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
    }
    case FatType::kFat16:
      return std::uint32_t{byte(offset)} | std::uint32_t{byte(offset + 1)} << 8;
    case FatType::kFat32:
      break;
  }
  // The top four bits are reserved.
  return (std::uint32_t{byte(offset)} | std::uint32_t{byte(offset + 1)} << 8 |
          std::uint32_t{byte(offset + 2)} << 16 |
          std::uint32_t{byte(offset + 3)} << 24) &
         0x0FFFFFFF;
}

// Changes the bytes in memory only; write_entries brings them to the image. As with get, the
// entry's sectors must be in the map.
void FatTable::put(FatSectors* sectors, std::uint32_t cluster,
                   std::uint32_t value) const {
  const std::size_t offset = entry_offset(cluster);
  const auto byte = [&](std::size_t at) -> std::uint8_t& {
    return sectors->at(static_cast<std::uint32_t>(
        at / g_->bytes_per_sector))[at % g_->bytes_per_sector];
  };
  switch (g_->type) {
    case FatType::kFat12: {
      std::uint32_t pair =
          std::uint32_t{byte(offset)} | std::uint32_t{byte(offset + 1)} << 8;
      // The four bits of the pair that belong to the neighbouring entry are kept: the low ones for
      // an odd cluster, the high ones for an even one. Without this, setting one entry would
      // corrupt the next or the previous.
      pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value & 0x0FFF) << 4
                                : (pair & 0xF000) | (value & 0x0FFF);
      byte(offset) = static_cast<std::uint8_t>(pair & 0xFF);
      byte(offset + 1) = static_cast<std::uint8_t>(pair >> 8);
      return;
    }
    case FatType::kFat16:
      byte(offset) = static_cast<std::uint8_t>(value & 0xFF);
      byte(offset + 1) = static_cast<std::uint8_t>(value >> 8 & 0xFF);
      return;
    case FatType::kFat32:
      break;
  }
  // The top four bits are kept as they are.
  byte(offset) = static_cast<std::uint8_t>(value & 0xFF);
  byte(offset + 1) = static_cast<std::uint8_t>(value >> 8 & 0xFF);
  byte(offset + 2) = static_cast<std::uint8_t>(value >> 16 & 0xFF);
  byte(offset + 3) = static_cast<std::uint8_t>((byte(offset + 3) & 0xF0) |
                                               (value >> 24 & 0x0F));
}

// Brings one sector of the active FAT into the cache, along with up to ahead - 1 that follow it,
// in a single read. A sector already cached costs no read, and its place in the dropping order
// does not change.
bool FatTable::load(ImageFile* image, std::uint32_t sector, std::string* err,
                    std::uint32_t ahead) {
  if (cache_.count(sector) != 0) return true;
  // The sectors after it that are not yet in the cache come along.
  std::uint32_t count = 1;
  // The run ends at the FAT's end, at a sector already cached, so that none is listed twice in
  // loaded_, and at the capacity, so that the run cannot push out its own first sector.
  while (count < std::min<std::size_t>(ahead, capacity_) &&
         sector + count < g_->fat_sectors &&
         cache_.count(sector + count) == 0) {
    ++count;
  }
  const std::size_t size = g_->bytes_per_sector;
  std::vector<std::uint8_t> bytes(std::size_t{count} * size);
  if (!image->read_at(
          g_->fat_offset(g_->active_fat) + std::uint64_t{sector} * size,
          bytes.data(), bytes.size(), err)) {
    return false;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // cache_ and loaded_ hold the same sectors, loaded_ in order of arrival, so both lose the
    // oldest one together. The capacity is at least two, which leaves room for both halves of a
    // straddling entry.
    if (loaded_.size() >= capacity_) {
      cache_.erase(loaded_.front());
      loaded_.pop_front();
    }
    const std::uint8_t* from = bytes.data() + std::size_t{i} * size;
    cache_.emplace(sector + i, std::vector<std::uint8_t>(from, from + size));
    loaded_.push_back(sector + i);
  }
  return true;
}

bool FatTable::entry(ImageFile* image, std::uint32_t cluster,
                     std::uint32_t* value, std::string* err) {
  const auto sectors = entry_sectors(cluster);
  if (sectors.first == sectors.second) {
    // The common case, and the free search's: one look into the cache.
    auto cached = cache_.find(sectors.first);
    if (cached == cache_.end()) {
      if (!load(image, sectors.first, err)) return false;
      cached = cache_.find(sectors.first);
    }
    // The whole entry lies in this sector, so the two or four bytes read from here stay within its
    // vector.
    const std::uint8_t* at =
        &cached->second[entry_offset(cluster) % g_->bytes_per_sector];
    switch (g_->type) {
      case FatType::kFat12: {
        const std::uint32_t pair = get_le16(at);
        *value = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
        return true;
      }
      case FatType::kFat16:
        *value = get_le16(at);
        return true;
      case FatType::kFat32:
        break;
    }
    *value = get_le32(at) & 0x0FFFFFFF;
    return true;
  }
  // Loading the second sector of a straddling entry may drop the first,
  // which is then loaded again; the second, just loaded, stays.
  if (!load(image, sectors.first, err) || !load(image, sectors.second, err) ||
      !load(image, sectors.first, err)) {
    return false;
  }
  *value = get(cache_, cluster);
  return true;
}

// Collects the chain from first in order, stopping at an end mark or after max_clusters. Reaching
// that limit counts as success, even if the chain goes on. On failure, clusters may hold the part
// followed so far.
bool FatTable::chain(ImageFile* image, std::uint32_t first,
                     std::uint64_t max_clusters, const std::string& what,
                     std::vector<std::uint32_t>* clusters, std::string* err) {
  const auto damaged = [&](const std::string& how) {
    *err =
        with_hint("the cluster chain of " + what + " " + how, kCheckTheVolume);
    return false;
  };
  // Only this chain's clusters: a bitmap of the volume would take 32 MB at
  // FAT32's largest.
  std::unordered_set<std::uint32_t> seen;
  clusters->clear();
  std::uint32_t cluster = first;
  while (clusters->size() < max_clusters) {
    // Checked on each turn, so this catches a bad first cluster as well as an entry in mid-chain
    // that is free: its value 0 becomes the next cluster and is reported here.
    if (cluster < fat::kFirstDataCluster) {
      return damaged("points at cluster " + std::to_string(cluster));
    }
    if (cluster > g_->last_cluster()) {
      return damaged("points at cluster " + std::to_string(cluster) +
                     ", outside the volume");
    }
    if (!seen.insert(cluster).second) {
      return damaged("loops at cluster " + std::to_string(cluster));
    }
    clusters->push_back(cluster);
    // Leaving before the lookup means that the entry of the last cluster wanted is neither read
    // nor judged.
    if (clusters->size() == max_clusters) break;
    std::uint32_t next;
    if (!entry(image, cluster, &next, err)) return false;
    if (next >= g_->end_of_chain_mark()) break;
    if (next == g_->bad_cluster_mark()) {
      return damaged("runs into bad cluster " + std::to_string(cluster));
    }
    cluster = next;
  }
  return true;
}

// Fills named_ and used_ straight from the image, past the sector cache, and checks that the
// entries agree with each other. Both bitmaps are filled on success and empty after a failure; the
// other methods take empty to mean that the FAT has not been read whole.
bool FatTable::read_whole(ImageFile* image, std::string* err) {
  const auto damaged = [&](const std::string& what) {
    named_.clear();
    used_.clear();
    *err = with_hint(what, kCheckTheVolume);
    return false;
  };
  const std::uint32_t last = g_->last_cluster();
  const std::uint64_t fat_bytes =
      std::uint64_t{g_->fat_sectors} * g_->bytes_per_sector;
  // Every entry that the FAT's sectors hold whole, the tail's too.
  const std::uint64_t entries = fat_bytes * 8 / g_->entry_bits();
  // One bit for each cluster number from 0 to last, so that numbers index directly: a last of 130
  // takes three words.
  named_.assign(std::size_t{last} / 64 + 1, 0);
  used_.assign(named_.size(), 0);
  const std::size_t width = g_->type == FatType::kFat32 ? 4 : 2;
  std::vector<std::uint8_t> chunk;
  // Zero can stand for none found, because the entries looked at start from cluster 2.
  std::uint32_t tail_entry = 0;  // the first used one past the last cluster
  for (std::uint64_t chunk_start = 0; chunk_start < fat_bytes;
       chunk_start += kWholeReadSize) {
    chunk.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(kWholeReadSize, fat_bytes - chunk_start)));
    if (!image->read_at(g_->fat_offset(g_->active_fat) + chunk_start,
                        chunk.data(), chunk.size(), err)) {
      named_.clear();
      used_.clear();
      return false;
    }
    // The chunk's entries, from the first that starts in it.
    const std::uint64_t from = std::max<std::uint64_t>(
        fat::kFirstDataCluster,
        (chunk_start * 8 + g_->entry_bits() - 1) / g_->entry_bits());
    // Rounded down, as from is rounded up, so only entries lying whole in the chunk are decoded. A
    // full FAT32 chunk holds 196608 entries, and the second chunk starts at exactly that number.
    const std::uint64_t to = std::min<std::uint64_t>(
        entries, (chunk_start + chunk.size()) * 8 / g_->entry_bits());
    for (std::uint64_t n = from; n < to; ++n) {
      const std::uint8_t* at =
          &chunk[entry_offset(static_cast<std::uint32_t>(n)) - chunk_start];
      // Most of a large FAT is free: it is passed a line of bytes at once.
      if (g_->type != FatType::kFat12 && n % (kZeroLine / width) == 0 &&
          n + kZeroLine / width <= to && all_zero(at)) {
        // The loop's own step adds the last one. In FAT32 a line is 16 entries: entries 2 to 15
        // are looked at singly, then from 16 a free line moves n to 31 and the step to 32.
        n += kZeroLine / width - 1;
        continue;
      }
      const auto cluster = static_cast<std::uint32_t>(n);
      std::uint32_t value;
      switch (g_->type) {
        case FatType::kFat12:
          value =
              (cluster & 1) != 0 ? get_le16(at) >> 4 : get_le16(at) & 0x0FFF;
          break;
        case FatType::kFat16:
          value = get_le16(at);
          break;
        default:
          value = get_le32(at) & 0x0FFFFFFF;
          break;
      }
      if (value == 0) continue;
      if (cluster > last) {
        if (tail_entry == 0) tail_entry = cluster;
        continue;
      }
      // Set before the marks are sorted out, so that bad clusters and the ends of chains count as
      // used too and find_free does not offer them.
      set_bit(&used_, cluster);
      // The bad mark and the end marks above it name no successor, so they must not reach the
      // range check below.
      if (value >= g_->bad_cluster_mark()) continue;
      if (value < fat::kFirstDataCluster || value > last) {
        return damaged("the FAT entry of cluster " + std::to_string(cluster) +
                       " names cluster " + std::to_string(value) +
                       ", outside the volume's clusters 2 to " +
                       std::to_string(last));
      }
      // A cluster has one predecessor at most; a second entry naming it means that two chains run
      // together.
      if (bit(named_, value)) {
        return damaged("two FAT entries name cluster " + std::to_string(value) +
                       " as their next, one of them " + "cluster " +
                       std::to_string(cluster) + "'s");
      }
      set_bit(&named_, value);
    }
  }
  if (tail_entry != 0) {
    return damaged("the FAT holds used entries past its last cluster, " +
                   std::to_string(last) + ", from cluster " +
                   std::to_string(tail_entry) +
                   " on (has the cluster size been changed?)");
  }
  return true;
}

// False also when the FAT has not been read whole, so the answer means something only after a
// successful read_whole and before the next write_entries or forget.
bool FatTable::named_as_successor(std::uint32_t cluster) const {
  return !named_.empty() && cluster <= g_->last_cluster() &&
         bit(named_, cluster);
}

// Looks at each cluster at most once, from start to the volume's end and then round from cluster
// 2. It returns true even with fewer than wanted, so the caller must compare the size of found.
// Nothing is reserved: a second call without a write between finds the same clusters.
bool FatTable::find_free(ImageFile* image, std::uint32_t start,
                         std::uint32_t wanted,
                         std::vector<std::uint32_t>* found, std::string* err) {
  found->clear();
  if (start < fat::kFirstDataCluster || start > g_->last_cluster()) {
    start = fat::kFirstDataCluster;
  }
  for (std::uint32_t i = 0; i < g_->cluster_count && found->size() < wanted;
       ++i) {
    // With a cluster_count of 100 and a start of 100, the order is 100, 101, 2, 3 and so on.
    const std::uint32_t cluster =
        fat::kFirstDataCluster +
        (start - fat::kFirstDataCluster + i) % g_->cluster_count;
    // The FAT read whole says which are free.
    if (!used_.empty()) {
      if (!bit(used_, cluster)) found->push_back(cluster);
      continue;
    }
    // The search goes through the FAT in order: a sector it lacks is read
    // with the few after it.
    if (!load(image, entry_sectors(cluster).first, err, kSearchReadAhead)) {
      return false;
    }
    std::uint32_t value;
    if (!entry(image, cluster, &value, err)) return false;
    if (value == 0) found->push_back(cluster);
  }
  return true;
}

// Drops all that was learnt from the image. As for_change_ goes too, read_for_change must run
// again before write_entries.
void FatTable::forget() {
  cache_.clear();
  loaded_.clear();
  for_change_.clear();
  named_.clear();
  used_.clear();
}

// Reads the sectors around the given clusters from each FAT copy, so that write_entries can patch
// them without reading. They replace those of an earlier call, and a failed read leaves none.
bool FatTable::read_for_change(ImageFile* writer,
                               const std::vector<std::uint32_t>& clusters,
                               std::string* err) {
  std::set<std::uint32_t> sectors;
  for (std::uint32_t cluster : clusters) {
    const auto both = entry_sectors(cluster);
    sectors.insert(both.first);
    sectors.insert(both.second);
  }
  // Each copy keeps its own bytes, so where the copies differ in entries that are not being
  // changed, they are written back as they were.
  for_change_.assign(g_->fat_count, {});
  for (std::uint32_t copy = 0; copy < g_->fat_count; ++copy) {
    for (std::uint32_t sector : sectors) {
      std::vector<std::uint8_t>& bytes = for_change_[copy][sector];
      bytes.resize(g_->bytes_per_sector);
      if (!writer->read_at(g_->fat_offset(copy) +
                               std::uint64_t{sector} * g_->bytes_per_sector,
                           bytes.data(), bytes.size(), err)) {
        for_change_.clear();
        return false;
      }
    }
  }
  return true;
}

// Needs a read_for_change that covered the sectors of these entries; otherwise at() throws. If a
// cluster is listed twice, the later value wins. The patched sectors stay in for_change_, so a
// further call on them builds on this one.
bool FatTable::write_entries(ImageFile* writer,
                             const std::vector<FatEntry>& entries,
                             std::string* err) {
  std::set<std::uint32_t> sectors;
  for (const FatEntry& entry : entries) {
    const auto both = entry_sectors(entry.first);
    sectors.insert(both.first);
    sectors.insert(both.second);
  }
  for (std::uint32_t copy = 0; copy < g_->fat_count; ++copy) {
    FatSectors& copy_sectors = for_change_.at(copy);
    for (const FatEntry& entry : entries) {
      put(&copy_sectors, entry.first, entry.second);
    }
    for (std::uint32_t sector : sectors) {
      if (!writer->write_at(g_->fat_offset(copy) +
                                std::uint64_t{sector} * g_->bytes_per_sector,
                            copy_sectors.at(sector).data(),
                            g_->bytes_per_sector, err)) {
        return false;
      }
    }
  }
  // What was read whole no longer holds.
  named_.clear();
  // From here find_free goes back to reading entries through the cache, until read_whole runs
  // again.
  used_.clear();
  if (!writer->sync(err)) return false;
  // The cache holds what the FAT that is read holds now.
  for (std::uint32_t sector : sectors) {
    // Only sectors already cached are replaced, which leaves the cache's size and the order in
    // loaded_ as they were.
    auto cached = cache_.find(sector);
    if (cached != cache_.end()) {
      cached->second = for_change_[g_->active_fat].at(sector);
    }
  }
  return true;
}

}  // namespace kva2zeb
