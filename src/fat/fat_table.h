// A volume's FAT, read sector by sector as chains and the search for free
// clusters need it, through a small cache, and changed sector by sector in
// every copy.
#ifndef KVA2ZEB_FAT_FAT_TABLE_H_
#define KVA2ZEB_FAT_FAT_TABLE_H_

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fat/fat_geometry.h"
#include "host/image_file.h"

namespace kva2zeb {

// Sectors of one FAT copy by their number in the copy.
using FatSectors = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// A cluster's FAT entry and the value it holds.
using FatEntry = std::pair<std::uint32_t, std::uint32_t>;

class FatTable {
 public:
  // The geometry must outlive the table; the cache keeps up to
  // cache_bytes of sectors.
  explicit FatTable(const FatGeometry* geometry,
                    std::size_t cache_bytes = std::size_t{1} << 20);

  // The entry of cluster in the FAT that is read, through the cache, read
  // from image when the cache lacks its sector.
  bool entry(ImageFile* image, std::uint32_t cluster, std::uint32_t* value,
             std::string* err);

  // Follows the chain from first for at most max_clusters clusters; fewer
  // when it ends before. A chain that loops, leaves the volume or runs
  // into a free or bad cluster is damage, named in *err after what.
  bool chain(ImageFile* image, std::uint32_t first, std::uint64_t max_clusters,
             const std::string& what, std::vector<std::uint32_t>* clusters,
             std::string* err);

  // Up to wanted clusters that are free, from start on, wrapping around
  // once. Fewer in *found when the volume has fewer.
  bool find_free(ImageFile* image, std::uint32_t start, std::uint32_t wanted,
                 std::vector<std::uint32_t>* found, std::string* err);

  // Reads the whole FAT that is read, once and in order, and refuses as
  // damage, named in *err: an entry that names a cluster outside the
  // volume, a cluster that two entries name as their successor, and a used
  // entry past the last cluster (as a changed cluster size leaves). Until
  // the FAT is written or forgotten, find_free then reads nothing more.
  bool read_whole(ImageFile* image, std::string* err);
  // After read_whole: whether an entry names cluster as its successor.
  bool named_as_successor(std::uint32_t cluster) const;

  // Drops every sector read, for a FAT that another program may have
  // changed since.
  void forget();

  // For a change under the image's write lock: reads from writer, in every
  // copy, the sectors that hold the clusters' entries.
  bool read_for_change(ImageFile* writer,
                       const std::vector<std::uint32_t>& clusters,
                       std::string* err);
  // Sets the entries, which must be among those read for the change, in
  // every copy, writes the sectors that hold them and flushes.
  bool write_entries(ImageFile* writer, const std::vector<FatEntry>& entries,
                     std::string* err);

 private:
  // The first and last sector, in a copy, of cluster's entry (a FAT12 entry
  // may straddle two).
  std::pair<std::uint32_t, std::uint32_t> entry_sectors(
      std::uint32_t cluster) const;
  std::size_t entry_offset(std::uint32_t cluster) const;
  // Reads the sector into the cache unless it is there, and with it up to
  // ahead - 1 sectors after it that are not.
  bool load(ImageFile* image, std::uint32_t sector, std::string* err,
            std::uint32_t ahead = 1);
  std::uint32_t get(const FatSectors& sectors, std::uint32_t cluster) const;
  void put(FatSectors* sectors, std::uint32_t cluster,
           std::uint32_t value) const;

  const FatGeometry* g_;
  std::size_t capacity_;              // sectors that the cache holds
  FatSectors cache_;                  // of the FAT that is read
  std::deque<std::uint32_t> loaded_;  // the cache's sectors, oldest first
  // Each copy's sectors read for a change.
  std::vector<FatSectors> for_change_;
  // From read_whole, a bit for each cluster number: named by an entry as
  // its successor; in use. Empty when the FAT was not read whole.
  std::vector<std::uint64_t> named_;
  std::vector<std::uint64_t> used_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_FAT_TABLE_H_
