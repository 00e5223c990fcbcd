/*
 * Resolves DOS paths on a FAT volume one directory at a time and gives out file contents and name
 * lists. Opening a volume reads its boot sector into a geometry and builds the FAT table on it;
 * lookups, opened files and listings then go through one path walk, which loads directories on
 * demand and remembers the failures too. The chains of directories and of opened files are
 * recorded by cluster and owner, so that a chain sharing a cluster with one recorded earlier is
 * refused. A reader given out has its own cluster list and needs the FAT no more.
 */
#include "fat/fat_volume.h"

#include <algorithm>

#include "disk/boot_sector_layout.h"
#include "dos/dos_names.h"
#include "host/hint.h"

namespace kva2zeb {

namespace {

// Serves a file's bytes from a chain walked beforehand. The clusters must cover size bytes, since
// read indexes them directly; open_for_reading sees to that. The image is borrowed and must
// outlive the file.
class FatInputFile : public InputFile {
 public:
  FatInputFile(ImageFile* image, const FatGeometry& geometry,
               std::vector<std::uint32_t> clusters, std::uint32_t size)
      : image_(image),
        geometry_(geometry),
        clusters_(std::move(clusters)),
        size_(size) {}

  bool read(char* buffer, std::size_t size, std::size_t* got,
            std::string* err) override {
    const std::uint32_t cluster_size = geometry_.cluster_size;
    const std::uint32_t in_cluster = position_ % cluster_size;
    // Stops at the caller's size, the file's end or the cluster's end, whichever comes first. With
    // 512-byte clusters, a 1300-byte file and position 500, a request for 1000 gives 12 bytes, and
    // the next one 512.
    const std::size_t n = std::min<std::size_t>(
        {size, size_ - position_, cluster_size - in_cluster});
    // At the end of the file n is 0 and the index may be one past the last cluster: 1024 bytes at
    // position 1024 would ask for the third of two.
    if (n > 0 && !image_->read_at(geometry_.cluster_offset(
                                      clusters_[position_ / cluster_size]) +
                                      in_cluster,
                                  buffer, n, err)) {
      return false;
    }
    position_ += static_cast<std::uint32_t>(n);
    *got = n;
    return true;
  }

 private:
  ImageFile* image_;
  FatGeometry geometry_;
  std::vector<std::uint32_t> clusters_;
  std::uint32_t size_;
  std::uint32_t position_ = 0;
};

}  // namespace

std::unique_ptr<FatVolume> FatVolume::open(ImageFile* image, std::string name,
                                           VolumeLocation location,
                                           std::string* err, Clock clock) {
  std::unique_ptr<FatVolume> volume(
      new FatVolume(image, std::move(name), clock));
  if (!volume->read_boot_sector(location, err)) return nullptr;
  return volume;
}

std::string FatVolume::with_volume_name(const std::string& what) const {
  return name_ + ": " + what;
}

bool FatVolume::read_boot_sector(VolumeLocation location, std::string* err) {
  if (location.length < fat::kBootSectorSize) {
    *err = with_volume_name("too short for a FAT volume (" +
                            std::to_string(location.length) + " bytes)");
    return false;
  }
  boot_sector_.resize(fat::kBootSectorSize);
  if (!image_->read_at(location.offset, boot_sector_.data(),
                       boot_sector_.size(), err)) {
    return false;
  }
  std::string why;
  if (!read_fat_geometry(boot_sector_.data(), location, &geometry_, &why)) {
    *err = with_volume_name(why);
    return false;
  }
  // The table keeps a pointer to this object's geometry_, so the geometry is filled first and the
  // volume must stay at its address.
  fat_ = std::make_unique<FatTable>(&geometry_);
  return true;
}

std::string FatVolume::directory_name(std::uint32_t first_cluster) const {
  return first_cluster == geometry_.root_cluster
             ? std::string("the root directory")
             : "the directory at cluster " + std::to_string(first_cluster);
}

// Clusters that owner itself holds don't count, so a file opened twice doesn't meet itself. The
// lookup in chains_ relies on own_chain changing both maps together.
std::string FatVolume::chain_met(std::uint64_t owner,
                                 const std::vector<std::uint32_t>& clusters,
                                 std::uint32_t* shared) const {
  for (std::uint32_t cluster : clusters) {
    std::uint64_t other = 0;
    if (owner_of_cluster_.find(cluster, &other) && other != owner) {
      *shared = cluster;
      return chains_.at(other).what;
    }
  }
  return std::string();
}

void FatVolume::own_chain(std::uint64_t owner, const std::string& what,
                          const std::vector<std::uint32_t>& clusters) {
  WalkedChain& chain = chains_[owner];
  // Erased before the new ones are set: when 5, 6 becomes 6, 7, cluster 6 would otherwise lose its
  // owner. The new clusters must have passed chain_met, or another chain's ownership is
  // overwritten.
  for (std::uint32_t cluster : chain.clusters) owner_of_cluster_.erase(cluster);
  chain.what = what;
  chain.clusters = clusters;
  for (std::uint32_t cluster : clusters) owner_of_cluster_.set(cluster, owner);
}

bool FatVolume::claim_chain(std::uint64_t owner, const std::string& what,
                            const std::vector<std::uint32_t>& clusters,
                            std::string* err) {
  std::uint32_t shared = 0;
  const std::string other = chain_met(owner, clusters, &shared);
  if (!other.empty()) {
    *err = with_hint("the cluster chains of " + what + " and " + other +
                         " meet at cluster " + std::to_string(shared),
                     kCheckTheVolume);
    return false;
  }
  own_chain(owner, what, clusters);
  return true;
}

// Success and failure are both kept, so image matters only the first time a cluster is asked for.
// The pointer stays good while its entry is in directories_, as adding others to an unordered_map
// doesn't move it.
const FatDirectory* FatVolume::directory(ImageFile* image,
                                         std::uint32_t first_cluster,
                                         std::string* err) {
  auto found = directories_.find(first_cluster);
  if (found != directories_.end()) return &found->second;
  auto failed = directory_errors_.find(first_cluster);
  if (failed != directory_errors_.end()) {
    *err = failed->second;
    return nullptr;
  }
  const std::string what = directory_name(first_cluster);
  FatDirectory dir;
  std::string why;
  // The chain is claimed only after the directory was read. Its owner number, 2^63 + 5 for cluster
  // 5, is kept apart by the top bit from a file's, an offset in the image.
  if (!FatDirectory::read(image, geometry_, fat_.get(), first_cluster, what,
                          &dir, &why) ||
      !claim_chain(kDirectoryOwner | first_cluster, what, dir.clusters(),
                   &why)) {
    *err = directory_errors_[first_cluster] = with_volume_name(why);
    return nullptr;
  }
  return &directories_.emplace(first_cluster, std::move(dir)).first->second;
}

bool FatVolume::directory_key(const DirectoryEntry* entry,
                              const std::vector<std::string>& path,
                              std::uint32_t* key, std::string* err) const {
  if (entry == nullptr) {
    *key = geometry_.root_cluster;
    return true;
  }
  // Key 0 is the fixed root's, so passing it on would show the root's files under this path.
  if (entry->first_cluster == 0) {
    *err = with_hint(with_volume_name("the directory " + dos_path_text(path) +
                                      " starts at cluster 0"),
                     kCheckTheVolume);
    return false;
  }
  *key = entry->first_cluster;
  return true;
}

// For _DAT\DOSMGR.DAT the root is searched for _DAT, *dir_key becomes _DAT's first cluster and the
// file is found there, *dir_key still naming the directory that holds it. No components skip the
// loop and give kFound with a null entry.
Lookup FatVolume::locate(ImageFile* image,
                         const std::vector<std::string>& components,
                         std::uint32_t* dir_key, const DirectoryEntry** entry,
                         std::string* err) {
  *dir_key = geometry_.root_cluster;
  *entry = nullptr;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const FatDirectory* dir = directory(image, *dir_key, err);
    if (dir == nullptr) return Lookup::kFailed;
    std::string key;
    // A component that makes no short name can match nothing: it is missing, not a failure, and
    // *err stays unset.
    if (!short_name_of(components[i], false, &key)) return Lookup::kMissing;
    const DirectoryEntry* match = dir->find(key);
    if (match == nullptr) return Lookup::kMissing;
    if (i + 1 == components.size()) {
      *entry = match;
      return Lookup::kFound;
    }
    if (!match->is_directory()) return Lookup::kMissing;
    const std::vector<std::string> path(
        components.begin(),
        components.begin() + static_cast<std::ptrdiff_t>(i + 1));
    if (!directory_key(match, path, dir_key, err)) return Lookup::kFailed;
  }
  return Lookup::kFound;
}

Lookup FatVolume::find(const std::vector<std::string>& components,
                       FileInfo* info, std::string* err) {
  std::uint32_t dir_key;
  const DirectoryEntry* entry;
  const Lookup found = locate(image_, components, &dir_key, &entry, err);
  if (found != Lookup::kFound) return found;
  if (entry == nullptr) {
    info->kind = FileInfo::Kind::kDirectory;
    info->writable = true;
    return Lookup::kFound;
  }
  *info = entry->file_info();
  return Lookup::kFound;
}

std::unique_ptr<InputFile> FatVolume::open_for_reading(
    const std::vector<std::string>& components, Lookup* found,
    std::string* err) {
  std::uint32_t dir_key;
  const DirectoryEntry* entry;
  const std::string path = dos_path_text(components);
  *found = locate(image_, components, &dir_key, &entry, err);
  if (*found == Lookup::kFailed) return nullptr;
  // *found stays kFound for a directory or the root, which tells the caller that something is
  // there.
  if (*found == Lookup::kMissing || entry == nullptr || entry->is_directory()) {
    *err = with_volume_name(path + (*found == Lookup::kMissing
                                        ? ": no such file"
                                        : ": is a directory"));
    return nullptr;
  }
  std::vector<std::uint32_t> clusters;
  // The chain must end where the size says: one cluster past it is read to
  // see the end mark.
  const std::uint64_t needed = geometry_.clusters_for(entry->size);
  // An empty file has no chain to check: its first cluster isn't looked at, and the reader gets an
  // empty list.
  if (needed > 0) {
    std::string why;
    // 1300 bytes in 512-byte clusters need 3, so up to 4 are asked for: 4 back means that the
    // chain runs on, 2 that it is too short.
    const bool walked = fat_->chain(image_, entry->first_cluster, needed + 1,
                                    path, &clusters, &why);
    if (walked && clusters.size() != needed) {
      why = "the cluster chain of " + path +
            (clusters.size() > needed
                 ? " runs on past the " + std::to_string(needed) +
                       " clusters that its " + std::to_string(entry->size) +
                       " bytes need"
                 : " holds " + std::to_string(clusters.size()) +
                       " clusters, too few for " + std::to_string(entry->size) +
                       " bytes");
      why = with_hint(why, kCheckTheVolume);
    }
    // Only a chain of the right length is claimed. Its owner is the entry's offset, so opening the
    // file again replaces its own record.
    if (!walked || clusters.size() != needed ||
        !claim_chain(entry->offset, path, clusters, &why)) {
      *err = with_volume_name(why);
      *found = Lookup::kFailed;
      return nullptr;
    }
  }
  return std::make_unique<FatInputFile>(image_, geometry_, std::move(clusters),
                                        entry->size);
}

bool FatVolume::list_directory(const std::vector<std::string>& components,
                               std::vector<std::string>* names,
                               std::string* err) {
  std::uint32_t dir_key;
  const DirectoryEntry* entry;
  const Lookup found = locate(image_, components, &dir_key, &entry, err);
  if (found == Lookup::kFailed) return false;
  if (found == Lookup::kMissing ||
      (entry != nullptr && !entry->is_directory())) {
    *err = with_volume_name(dos_path_text(components) +
                            (found == Lookup::kMissing ? ": no such directory"
                                                       : ": not a directory"));
    return false;
  }
  // locate left the parent's key in dir_key; the directory's own takes its place here.
  if (!directory_key(entry, components, &dir_key, err)) return false;
  const FatDirectory* dir = directory(image_, dir_key, err);
  if (dir == nullptr) return false;
  if (names == nullptr) return true;
  const std::vector<ShortName> short_names = dir->names();
  names->clear();
  names->reserve(short_names.size());
  for (const ShortName& name : short_names) {
    names->push_back(display_name(name));
  }
  return true;
}

}  // namespace kva2zeb
