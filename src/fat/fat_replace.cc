// The replace of a file in a FAT volume, as one transaction: planned with
// what was read, checked under the image's write lock against what the
// disk holds, then written in steps that each leave the old file or the
// new one.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "fat/fat_volume.h"
#include "host/replace_refusal.h"
#include "host/hint.h"

namespace kva2zeb {

struct FatVolume::ReplacePlan {
  std::string path;  // in messages
  std::string key;   // the file's 11-byte short name
  std::uint32_t dir_key = 0;
  bool exists = false;
  DirectoryEntry old;
  std::vector<std::uint32_t> old_chain;
  // The new data's clusters, then the directory's new one when it grows.
  std::vector<std::uint32_t> fresh;
  std::uint32_t data_clusters = 0;
  bool grow = false;
  std::uint32_t directory_last_cluster = 0;  // when it grows
  std::uint64_t slot = 0;                    // of the entry in the image
  // What the FAT holds, as planned with, where the replace changes it.
  std::vector<FatEntry> fat_before;
  // The sector that holds the entry, as read under the lock.
  std::uint64_t entry_sector_offset = 0;
  std::vector<std::uint8_t> entry_sector;
  // When the new entry takes the slot that ends the directory, the slot
  // after it, which then ends it (0 when none must), and when that lies in
  // another sector, the sector as read under the lock.
  std::uint64_t end_mark = 0;
  std::uint64_t end_mark_sector_offset = 0;
  std::vector<std::uint8_t> end_mark_sector;
};

namespace {

bool valid_fs_info(const std::vector<std::uint8_t>& sector) {
  return !sector.empty() &&
         get_le32(&sector[fat::FSI_LeadSig]) == fat::kFsInfoLeadSignature &&
         get_le32(&sector[fat::FSI_StrucSig]) == fat::kFsInfoStructSignature &&
         get_le32(&sector[fat::FSI_TrailSig]) == fat::kFsInfoTrailSignature;
}

// The first cluster that two chains share, or 0.
std::uint32_t shared_cluster(const std::vector<std::uint32_t>& a,
                             const std::vector<std::uint32_t>& b) {
  const std::unordered_set<std::uint32_t> in_a(a.begin(), a.end());
  for (std::uint32_t cluster : b) {
    if (in_a.count(cluster) != 0) return cluster;
  }
  return 0;
}

}  // namespace

bool FatVolume::replace_through(ImageFile* writer,
                                const std::vector<std::string>& components,
                                const std::string& contents, std::string* err) {
  return replace_steps(writer, components, contents, true, err);
}

bool FatVolume::check_replace_through(
    ImageFile* writer, const std::vector<std::string>& components,
    const std::string& contents, std::string* err) {
  return replace_steps(writer, components, contents, false, err);
}

bool FatVolume::replace_steps(ImageFile* writer,
                              const std::vector<std::string>& components,
                              const std::string& contents, bool write,
                              std::string* err) {
  const std::string path = dos_path_text(components);
  if (components.empty()) {
    return refuse_replace(path, "it is the root directory", err);
  }
  if (!writer->writable()) {
    return refuse_replace(path, "the image is open for reading only", err);
  }
  // Under the write lock everything is read through the writer, which
  // sees what other writers left.
  ImageFile* const reader = image_;
  image_ = writer;
  struct Restore {
    FatVolume* volume;
    ImageFile* reader;
    ~Restore() { volume->image_ = reader; }
  } restore{this, reader};

  std::vector<std::uint8_t> boot(boot_sector_.size());
  if (!writer->read_at(geometry_.volume_offset, boot.data(), boot.size(),
                       err)) {
    return false;
  }
  if (boot != boot_sector_) {
    return refuse_replace(path, "its boot sector has changed since it was read",
                          err);
  }
  // A plan made with what was read before may meet what another writer has
  // changed since, or refuse because of what it has half changed: it is
  // made again from the disk, under the lock, before it counts.
  ReplacePlan plan;
  std::string why;
  bool as_planned = false;
  if (!plan_replace(components, contents, &plan, &why) ||
      !still_as_planned(writer, &plan, &as_planned, &why) || !as_planned) {
    forget_what_was_read();
    plan = ReplacePlan();
    if (!plan_replace(components, contents, &plan, err) ||
        !still_as_planned(writer, &plan, &as_planned, err)) {
      return false;
    }
    if (!as_planned) {
      return refuse_replace(
          path, "another program changes the volume while it is locked", err);
    }
  }
  return !write || write_replacement(writer, plan, contents, err);
}

bool FatVolume::check_clean(ReplacePlan* plan, std::string* err) {
  // FAT12 has no such bit; FAT16 and FAT32 keep it as the top bit of the
  // second entry, which the plan holds so that the check counts only as
  // the disk has it under the lock.
  bool fat_dirty = false;
  if (geometry_.type != FatType::kFat12) {
    std::uint32_t second;
    if (!fat_->entry(image_, 1, &second, err)) return false;
    fat_dirty = (second & ((geometry_.max_entry() >> 1) + 1)) == 0;
    plan->fat_before.emplace_back(1, second);
  }
  if (!fat_dirty && !geometry_.dirty) return true;
  *err = with_hint(
      with_volume_name("the volume was not cleanly unmounted, so it is not "
                       "written to"),
      kCheckTheVolume);
  return false;
}

// FAT32 keeps the number of free clusters and where to look for one in
// its FSInfo sector, read once; one without a valid FSInfo sector has it
// neither trusted nor written.
bool FatVolume::read_fs_info(std::string* err) {
  if (fs_info_read_) return true;
  fs_info_.clear();
  if (geometry_.type == FatType::kFat32 && geometry_.fs_info_sector != 0) {
    fs_info_.resize(geometry_.bytes_per_sector);
    if (!image_->read_at(geometry_.sector_offset(geometry_.fs_info_sector),
                         fs_info_.data(), fs_info_.size(), err)) {
      fs_info_.clear();
      return false;
    }
  }
  fs_info_read_ = true;
  return true;
}

void FatVolume::forget_what_was_read() {
  fat_->forget();
  directories_.clear();
  directory_errors_.clear();
  fs_info_.clear();
  fs_info_read_ = false;
}

bool FatVolume::refuse_replace(const std::string& path, const std::string& why,
                               std::string* err) const {
  *err = with_volume_name(replace_refusal(path, why));
  return false;
}

bool FatVolume::refuse_damaged(const std::string& path, const std::string& why,
                               std::string* err) const {
  refuse_replace(path, why, err);
  *err = with_hint(*err, kCheckTheVolume);
  return false;
}

bool FatVolume::plan_replace(const std::vector<std::string>& components,
                             const std::string& contents, ReplacePlan* plan,
                             std::string* err) {
  plan->path = dos_path_text(components);
  if (!short_name_of(components.back(), true, &plan->key)) {
    return refuse_replace(
        plan->path, "\"" + components.back() + "\" cannot be a DOS short name",
        err);
  }
  if (contents.size() > 0xFFFFFFFFu) {
    return refuse_replace(plan->path, "too large for FAT", err);
  }
  const FatDirectory* dir = nullptr;
  if (!check_clean(plan, err) || !find_directory(components, plan, &dir, err) ||
      !check_old_file(*dir, plan, err) ||
      !check_directory_room(*dir, plan, err) || !read_whole_fat(err) ||
      !check_free_space(contents.size(), plan, err) ||
      !record_fat_before(*dir, plan, err)) {
    return false;
  }
  plan->slot = plan->exists ? plan->old.offset
               : plan->grow ? geometry_.cluster_offset(plan->fresh.back())
                            : dir->first_free_slot();
  return true;
}

// The directory that holds the file, which must be one.
bool FatVolume::find_directory(const std::vector<std::string>& components,
                               ReplacePlan* plan, const FatDirectory** dir,
                               std::string* err) {
  const std::vector<std::string> parent_path(components.begin(),
                                             components.end() - 1);
  const DirectoryEntry* parent;
  const Lookup parent_found = locate(parent_path, &plan->dir_key, &parent, err);
  if (parent_found == Lookup::kFailed) return false;
  if (parent_found == Lookup::kMissing ||
      (parent != nullptr && !parent->is_directory())) {
    return refuse_replace(plan->path, "no such directory", err);
  }
  if (!directory_key(parent, parent_path, &plan->dir_key, err)) return false;
  *dir = directory(plan->dir_key, err);
  return *dir != nullptr;
}

// The file that is replaced, when there is one: replaceable, and the
// chain that is freed its own, as long as its size needs, ended there, and
// in no other chain at hand.
bool FatVolume::check_old_file(const FatDirectory& dir, ReplacePlan* plan,
                               std::string* err) {
  const DirectoryEntry* old = dir.find(plan->key);
  plan->exists = old != nullptr;
  if (!plan->exists) return true;
  plan->old = *old;
  const std::string& path = plan->path;
  std::string refused;
  if (!check_replaceable(path, old->file_info(), &refused)) {
    *err = with_volume_name(refused);
    return false;
  }
  const std::uint64_t needed = geometry_.clusters_for(old->size);
  if (old->first_cluster != 0 || needed > 0) {
    std::string why;
    if (!fat_->chain(image_, old->first_cluster, needed + 1, path,
                     &plan->old_chain, &why)) {
      *err = with_volume_name(why);
      return false;
    }
  }
  if (plan->old_chain.size() != needed) {
    return refuse_damaged(path,
                          "its cluster chain " +
                              std::string(plan->old_chain.size() > needed
                                              ? "runs on past the "
                                              : "holds fewer than the ") +
                              std::to_string(needed) + " clusters that its " +
                              std::to_string(old->size) + " bytes need",
                          err);
  }
  const std::uint32_t shared = shared_cluster(dir.clusters(), plan->old_chain);
  if (shared != 0) {
    return refuse_damaged(
        path,
        "its cluster chain runs into its directory's at cluster " +
            std::to_string(shared),
        err);
  }
  // Freeing a cluster of another chain would hand it out again.
  std::string why;
  if (!claim_chain(old->offset, path, plan->old_chain, &why)) {
    return refuse_replace(path, why, err);
  }
  return true;
}

// One directory to every reader, with room for a new entry: a free slot, or
// a cluster more, which the fixed root and a directory of the most entries
// cannot take.
bool FatVolume::check_directory_room(const FatDirectory& dir, ReplacePlan* plan,
                                     std::string* err) {
  // Systems that stop at the end and those that read on would see two
  // directories, and the new entry in one of them only.
  if (dir.in_use_past_end() != 0) {
    return refuse_damaged(plan->path,
                          "its directory ends before the entry at byte " +
                              std::to_string(dir.in_use_past_end()) +
                              ", which fsck.fat still reads",
                          err);
  }
  plan->grow = !plan->exists && dir.full();
  if (plan->grow && plan->dir_key == 0) {
    return refuse_replace(plan->path, "the root directory is full", err);
  }
  if (plan->grow &&
      dir.clusters().size() >= geometry_.max_directory_clusters()) {
    return refuse_replace(plan->path, "its directory is full", err);
  }
  return true;
}

// Damage in the chains that the run does not walk still decides whether a
// cluster that it takes or frees is another file's.
bool FatVolume::read_whole_fat(std::string* err) {
  std::string why;
  if (fat_->read_whole(image_, &why)) return true;
  *err = with_volume_name(why);
  return false;
}

// Free clusters for the new bytes, and for the directory when it grows,
// looked for from where FSInfo says; none of them in a chain walked.
bool FatVolume::check_free_space(std::size_t size, ReplacePlan* plan,
                                 std::string* err) {
  // Past the reserved sectors lie the FATs and the files, where fsck.fat
  // would still look for FSInfo, and write it.
  if (geometry_.fs_info_sector >= geometry_.reserved_sectors) {
    return refuse_damaged(plan->path,
                          "its boot sector puts FSInfo at sector " +
                              std::to_string(geometry_.fs_info_sector) +
                              ", past the " +
                              std::to_string(geometry_.reserved_sectors) +
                              " reserved sectors",
                          err);
  }
  if (!read_fs_info(err)) return false;
  std::uint32_t start = fat::kFirstDataCluster;
  if (valid_fs_info(fs_info_)) start = get_le32(&fs_info_[fat::FSI_Nxt_Free]);
  plan->data_clusters =
      static_cast<std::uint32_t>(geometry_.clusters_for(size));
  const std::uint32_t wanted = plan->data_clusters + (plan->grow ? 1 : 0);
  if (!fat_->find_free(image_, start, wanted, &plan->fresh, err)) return false;
  if (plan->fresh.size() < wanted) {
    return refuse_replace(plan->path,
                          "not enough free space on the volume (" +
                              std::to_string(size) + " bytes needed, " +
                              std::to_string(std::uint64_t{plan->fresh.size()} *
                                             geometry_.cluster_size) +
                              " bytes free)",
                          err);
  }
  const std::uint32_t shared = shared_cluster(plan->fresh, plan->old_chain);
  if (shared != 0) {
    return refuse_damaged(plan->path,
                          "its cluster chain holds free cluster " +
                              std::to_string(shared),
                          err);
  }
  // A cluster that an entry names as its successor is in a chain, be it
  // marked free or the first of the chain that is freed.
  for (std::uint32_t cluster : plan->fresh) {
    if (fat_->named_as_successor(cluster)) {
      return refuse_damaged(plan->path,
                            "free cluster " + std::to_string(cluster) +
                                " is named as the next of another in the FAT",
                            err);
    }
  }
  if (!plan->old_chain.empty() &&
      fat_->named_as_successor(plan->old_chain.front())) {
    return refuse_damaged(plan->path,
                          "its first cluster, " +
                              std::to_string(plan->old_chain.front()) +
                              ", is named as the next of another in the FAT",
                          err);
  }
  // A cluster marked free that a chain walked holds is not free.
  for (std::uint32_t cluster : plan->fresh) {
    std::uint64_t owner = 0;
    if (owner_of_cluster_.find(cluster, &owner)) {
      return refuse_damaged(plan->path,
                            "free cluster " + std::to_string(cluster) +
                                " is in the cluster chain of " +
                                chains_.at(owner).what,
                            err);
    }
  }
  return true;
}

// What the FAT holds where the replace changes it, so that the plan counts
// only while the disk still holds that.
bool FatVolume::record_fat_before(const FatDirectory& dir, ReplacePlan* plan,
                                  std::string* err) {
  for (std::uint32_t cluster : plan->fresh) {
    plan->fat_before.emplace_back(cluster, 0);
  }
  for (std::uint32_t cluster : plan->old_chain) {
    std::uint32_t value;
    if (!fat_->entry(image_, cluster, &value, err)) return false;
    plan->fat_before.emplace_back(cluster, value);
  }
  if (plan->grow) {
    plan->directory_last_cluster = dir.clusters().back();
    std::uint32_t value;
    if (!fat_->entry(image_, plan->directory_last_cluster, &value, err)) {
      return false;
    }
    plan->fat_before.emplace_back(plan->directory_last_cluster, value);
  }
  return true;
}

// What DOS sees after the entry that ended the directory is never-used
// slots, whatever bytes they hold: stale entries there must stay past the
// end when the new entry takes its place.
bool FatVolume::plan_end_mark(ImageFile* writer, ReplacePlan* plan,
                              std::string* err) {
  std::uint64_t next;
  if (!directories_.at(plan->dir_key).slot_after(plan->slot, &next)) {
    return true;
  }
  const std::uint64_t sector_size = plan->entry_sector.size();
  if (next - plan->entry_sector_offset < sector_size) {
    if (plan->entry_sector[next - plan->entry_sector_offset] !=
        fat::kEndOfDirectory) {
      plan->end_mark = next;
    }
    return true;
  }
  plan->end_mark_sector_offset =
      geometry_.volume_offset +
      (next - geometry_.volume_offset) / sector_size * sector_size;
  plan->end_mark_sector.resize(sector_size);
  if (!writer->read_at(plan->end_mark_sector_offset,
                       plan->end_mark_sector.data(),
                       plan->end_mark_sector.size(), err)) {
    return false;
  }
  if (plan->end_mark_sector[next - plan->end_mark_sector_offset] !=
      fat::kEndOfDirectory) {
    plan->end_mark = next;
  }
  return true;
}

bool FatVolume::still_as_planned(ImageFile* writer, ReplacePlan* plan,
                                 bool* as_planned, std::string* err) {
  bool fat_as_planned;
  if (!fat_->read_for_change(writer, plan->fat_before, &fat_as_planned, err)) {
    return false;
  }
  const std::uint64_t bytes_per_sector = geometry_.bytes_per_sector;
  plan->entry_sector_offset =
      geometry_.volume_offset + (plan->slot - geometry_.volume_offset) /
                                    bytes_per_sector * bytes_per_sector;
  plan->entry_sector.assign(bytes_per_sector, 0);
  bool entry_as_planned = true;
  // A directory's new cluster is all zeros once written.
  if (!plan->grow) {
    if (!writer->read_at(plan->entry_sector_offset, plan->entry_sector.data(),
                         plan->entry_sector.size(), err)) {
      return false;
    }
    const std::uint8_t* raw =
        &plan->entry_sector[plan->slot - plan->entry_sector_offset];
    if (plan->exists) {
      const DirectoryEntry now = decode_entry(raw, geometry_.type, plan->slot);
      entry_as_planned = now.name == plan->old.name &&
                         now.attributes == plan->old.attributes &&
                         now.first_cluster == plan->old.first_cluster &&
                         now.size == plan->old.size;
    } else {
      entry_as_planned =
          raw[0] == fat::kEndOfDirectory || raw[0] == fat::kDeleted;
      if (raw[0] == fat::kEndOfDirectory && !plan_end_mark(writer, plan, err)) {
        return false;
      }
    }
  }
  bool fs_info_as_planned = true;
  if (!fs_info_.empty()) {
    std::vector<std::uint8_t> now(fs_info_.size());
    if (!writer->read_at(geometry_.sector_offset(geometry_.fs_info_sector),
                         now.data(), now.size(), err)) {
      return false;
    }
    fs_info_as_planned = now == fs_info_;
  }
  *as_planned = fat_as_planned && entry_as_planned && fs_info_as_planned;
  return true;
}

bool FatVolume::write_fs_info(ImageFile* writer, std::uint32_t free_count,
                              std::uint32_t next_free, std::string* err) {
  put_le32(free_count, &fs_info_[fat::FSI_Free_Count]);
  put_le32(next_free, &fs_info_[fat::FSI_Nxt_Free]);
  return writer->write_at(geometry_.sector_offset(geometry_.fs_info_sector),
                          fs_info_.data(), fs_info_.size(), err) &&
         writer->sync(err);
}

bool FatVolume::write_replacement(ImageFile* writer, const ReplacePlan& plan,
                                  const std::string& contents,
                                  std::string* err) {
  const bool fs_info = valid_fs_info(fs_info_);
  const std::uint32_t free_before =
      fs_info ? get_le32(&fs_info_[fat::FSI_Free_Count]) : 0;
  const std::uint32_t hint_before =
      fs_info ? get_le32(&fs_info_[fat::FSI_Nxt_Free]) : 0;
  // While the FAT changes the free count is marked unknown, so that a
  // replace cut off halfway leaves no wrong count behind.
  if (fs_info &&
      !write_fs_info(writer, fat::kUnknownFreeCount,
                     plan.fresh.empty() ? hint_before : plan.fresh.front(),
                     err)) {
    return false;
  }
  if (!write_new_clusters(writer, plan, contents, err) ||
      !link_new_clusters(writer, plan, err)) {
    return false;
  }
  std::vector<std::uint8_t> sector;
  if (!write_entry(writer, plan, contents.size(), &sector, err)) return false;
  take_new_entry(plan, &sector[plan.slot - plan.entry_sector_offset]);
  if (!free_old_chain(writer, plan, err)) return false;
  return !fs_info ||
         write_free_space(writer, plan, free_before, hint_before, err);
}

// The new bytes, and the directory's new cluster (all zeros), into the
// free clusters.
bool FatVolume::write_new_clusters(ImageFile* writer, const ReplacePlan& plan,
                                   const std::string& contents,
                                   std::string* err) {
  const std::vector<std::uint32_t>& fresh = plan.fresh;
  const std::uint32_t cluster_size = geometry_.cluster_size;
  std::vector<char> buffer(cluster_size);
  for (std::uint32_t i = 0; i < fresh.size(); ++i) {
    const std::size_t at = std::size_t{i} * cluster_size;
    const std::size_t n =
        i < plan.data_clusters
            ? std::min<std::size_t>(cluster_size, contents.size() - at)
            : 0;
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (n > 0) std::memcpy(buffer.data(), contents.data() + at, n);
    if (!writer->write_at(geometry_.cluster_offset(fresh[i]), buffer.data(),
                          buffer.size(), err)) {
      return false;
    }
  }
  return writer->sync(err);
}

// Their chains, in every FAT copy; then the directory as read holds its
// new cluster's slots, all free.
bool FatVolume::link_new_clusters(ImageFile* writer, const ReplacePlan& plan,
                                  std::string* err) {
  const std::vector<std::uint32_t>& fresh = plan.fresh;
  const std::uint32_t end_of_chain = geometry_.max_entry();
  std::vector<FatEntry> links;
  for (std::uint32_t i = 0; i < plan.data_clusters; ++i) {
    links.emplace_back(
        fresh[i], i + 1 < plan.data_clusters ? fresh[i + 1] : end_of_chain);
  }
  if (plan.grow) {
    links.emplace_back(plan.directory_last_cluster, fresh.back());
    links.emplace_back(fresh.back(), end_of_chain);
  }
  if (!links.empty() && !fat_->write_entries(writer, links, err)) return false;
  if (plan.grow) {
    directories_.at(plan.dir_key)
        .grow(fresh.back(), geometry_.cluster_offset(fresh.back()),
              static_cast<std::uint32_t>(geometry_.cluster_size /
                                         fat::kEntrySize));
  }
  return true;
}

// The directory entry, in one sector write, with the end mark moved on
// when it takes the end's slot. An end mark in another sector goes first:
// past the end, it changes nothing that DOS sees. *sector is the entry's
// sector as written.
bool FatVolume::write_entry(ImageFile* writer, const ReplacePlan& plan,
                            std::size_t size, std::vector<std::uint8_t>* sector,
                            std::string* err) {
  *sector = plan.entry_sector;
  if (plan.end_mark != 0 && !plan.end_mark_sector.empty()) {
    std::vector<std::uint8_t> ahead = plan.end_mark_sector;
    std::memset(&ahead[plan.end_mark - plan.end_mark_sector_offset], 0,
                fat::kEntrySize);
    if (!writer->write_at(plan.end_mark_sector_offset, ahead.data(),
                          ahead.size(), err) ||
        !writer->sync(err)) {
      return false;
    }
  } else if (plan.end_mark != 0) {
    std::memset(&(*sector)[plan.end_mark - plan.entry_sector_offset], 0,
                fat::kEntrySize);
  }
  std::uint8_t* raw = &(*sector)[plan.slot - plan.entry_sector_offset];
  const DosTimestamp now = dos_timestamp(clock_());
  DirectoryEntry entry = plan.exists ? plan.old : DirectoryEntry();
  if (!plan.exists) {
    std::memset(raw, 0, fat::kEntrySize);
    std::copy_n(plan.key.begin(), fat::kNameSize, entry.name.begin());
    put_le16(now.time, raw + fat::DIR_CrtTime);
    put_le16(now.date, raw + fat::DIR_CrtDate);
    put_le16(now.date, raw + fat::DIR_LstAccDate);
  }
  entry.attributes =
      static_cast<std::uint8_t>(entry.attributes | fat::kArchive);
  entry.first_cluster = plan.data_clusters > 0 ? plan.fresh.front() : 0;
  entry.size = static_cast<std::uint32_t>(size);
  encode_entry(entry, geometry_.type, raw);
  put_le16(now.time, raw + fat::DIR_ModTime);
  put_le16(now.date, raw + fat::DIR_ModDate);
  return writer->write_at(plan.entry_sector_offset, sector->data(),
                          sector->size(), err) &&
         writer->sync(err);
}

// The chains walked are the volume's now, and the directory as read holds
// the entry written, raw.
void FatVolume::take_new_entry(const ReplacePlan& plan,
                               const std::uint8_t* raw) {
  FatDirectory& dir = directories_.at(plan.dir_key);
  own_chain(plan.slot, plan.path,
            std::vector<std::uint32_t>(
                plan.fresh.begin(), plan.fresh.begin() + plan.data_clusters));
  if (plan.grow) {
    own_chain(kDirectoryOwner | plan.dir_key, directory_name(plan.dir_key),
              dir.clusters());
  }
  if (plan.exists) {
    dir.update(raw, geometry_.type, plan.slot);
  } else {
    dir.take_slot(plan.slot, plan.end_mark);
    dir.add(raw, geometry_.type, plan.slot);
  }
}

bool FatVolume::free_old_chain(ImageFile* writer, const ReplacePlan& plan,
                               std::string* err) {
  std::vector<FatEntry> freed;
  for (std::uint32_t cluster : plan.old_chain) freed.emplace_back(cluster, 0);
  return freed.empty() || fat_->write_entries(writer, freed, err);
}

// What FAT32 keeps of the free space: the count moved by what was taken
// and freed, when it was known, and the cluster after the last one taken
// as where to look next.
bool FatVolume::write_free_space(ImageFile* writer, const ReplacePlan& plan,
                                 std::uint32_t free_before,
                                 std::uint32_t hint_before, std::string* err) {
  const std::vector<std::uint32_t>& fresh = plan.fresh;
  const bool counted =
      free_before <= geometry_.cluster_count && free_before >= fresh.size();
  const std::uint32_t free_after =
      counted ? free_before - static_cast<std::uint32_t>(fresh.size()) +
                    static_cast<std::uint32_t>(plan.old_chain.size())
              : fat::kUnknownFreeCount;
  const std::uint32_t next_free =
      fresh.empty() ? hint_before
                    : fat::kFirstDataCluster +
                          (fresh.back() - 1) % geometry_.cluster_count;
  return write_fs_info(writer, free_after, next_free, err);
}

}  // namespace kva2zeb
