#include "fat/fat_replace.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "disk/sector_size.h"
#include "dos/dos_names.h"
#include "dos/le_bytes.h"
#include "fat/fat_layout.h"
#include "host/hint.h"
#include "host/replace_refusal.h"

namespace kva2zeb {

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
  return FatReplace(this, writer).run(components, contents, true, err);
}

bool FatVolume::check_replace_through(
    ImageFile* writer, const std::vector<std::string>& components,
    const std::string& contents, std::string* err) {
  return FatReplace(this, writer).run(components, contents, false, err);
}

FatReplace::FatReplace(FatVolume* volume, ImageFile* writer)
    : volume_(volume), writer_(writer), g_(volume->geometry_) {}

bool FatReplace::run(const std::vector<std::string>& components,
                     const std::string& contents, bool write,
                     std::string* err) {
  path_ = dos_path_text(components);
  if (components.empty()) return refuse("it is the root directory", err);
  if (!writer_->writable()) {
    return refuse("the image is open for reading only", err);
  }
  std::vector<std::uint8_t> boot(volume_->boot_sector_.size());
  if (!writer_->read_at(g_.volume_offset, boot.data(), boot.size(), err)) {
    return false;
  }
  if (boot != volume_->boot_sector_) {
    return refuse("its boot sector has changed since it was read", err);
  }
  // Another writer may have changed the FAT and the directories since they
  // were read: under the lock they are read again, through the writer.
  // The chains walked stay, so that those read before still count.
  volume_->fat_->forget();
  volume_->directories_.clear();
  volume_->directory_errors_.clear();
  if (!plan(components, contents, err)) return false;
  return !write || write_replacement(contents, err);
}

bool FatReplace::check_clean(std::string* err) {
  // FAT12 has no such bit; FAT16 and FAT32 keep it as the top bit of the
  // second entry.
  bool fat_dirty = false;
  if (g_.type != FatType::kFat12) {
    std::uint32_t second;
    if (!volume_->fat_->entry(writer_, 1, &second, err)) return false;
    fat_dirty = (second & ((g_.max_entry() >> 1) + 1)) == 0;
  }
  if (!fat_dirty && !g_.dirty) return true;
  *err = with_hint(volume_->with_volume_name(
                       "the volume was not cleanly unmounted, so it is not "
                       "written to"),
                   kCheckTheVolume);
  return false;
}

// FAT32 keeps the number of free clusters and where to look for one in
// its FSInfo sector; one without a valid FSInfo sector has it neither
// trusted nor written.
bool FatReplace::read_fs_info(std::string* err) {
  if (g_.type != FatType::kFat32 || g_.fs_info_sector == 0) return true;
  fs_info_.resize(g_.bytes_per_sector);
  if (!writer_->read_at(g_.sector_offset(g_.fs_info_sector), fs_info_.data(),
                        fs_info_.size(), err)) {
    fs_info_.clear();
    return false;
  }
  return true;
}

bool FatReplace::refuse(const std::string& why, std::string* err) const {
  *err = volume_->with_volume_name(replace_refusal(path_, why));
  return false;
}

bool FatReplace::refuse_damaged(const std::string& why,
                                std::string* err) const {
  refuse(why, err);
  *err = with_hint(*err, kCheckTheVolume);
  return false;
}

bool FatReplace::plan(const std::vector<std::string>& components,
                      const std::string& contents, std::string* err) {
  if (!short_name_of(components.back(), true, &key_)) {
    return refuse("\"" + components.back() + "\" cannot be a DOS short name",
                  err);
  }
  if (contents.size() > 0xFFFFFFFFu) return refuse("too large for FAT", err);
  const FatDirectory* dir = nullptr;
  if (!check_clean(err) || !find_directory(components, &dir, err) ||
      !check_old_file(*dir, err) || !check_directory_room(*dir, err) ||
      !read_whole_fat(err) || !check_free_space(contents.size(), err)) {
    return false;
  }
  slot_ = exists_ ? old_.offset
          : grow_ ? g_.cluster_offset(fresh_.back())
                  : dir->first_free_slot();
  return read_changed_sectors(*dir, err);
}

// The directory that holds the file, which must be one.
bool FatReplace::find_directory(const std::vector<std::string>& components,
                                const FatDirectory** dir, std::string* err) {
  const std::vector<std::string> parent_path(components.begin(),
                                             components.end() - 1);
  const DirectoryEntry* parent;
  const Lookup parent_found =
      volume_->locate(writer_, parent_path, &dir_key_, &parent, err);
  if (parent_found == Lookup::kFailed) return false;
  if (parent_found == Lookup::kMissing ||
      (parent != nullptr && !parent->is_directory())) {
    return refuse("no such directory", err);
  }
  if (!volume_->directory_key(parent, parent_path, &dir_key_, err)) {
    return false;
  }
  *dir = volume_->directory(writer_, dir_key_, err);
  return *dir != nullptr;
}

// The file that is replaced, when there is one: replaceable, and the
// chain that is freed its own, as long as its size needs, ended there, and
// in no other chain at hand.
bool FatReplace::check_old_file(const FatDirectory& dir, std::string* err) {
  const DirectoryEntry* old = dir.find(key_);
  exists_ = old != nullptr;
  if (!exists_) return true;
  old_ = *old;
  std::string refused;
  if (!check_replaceable(path_, old->file_info(), &refused)) {
    *err = volume_->with_volume_name(refused);
    return false;
  }
  const std::uint64_t needed = g_.clusters_for(old->size);
  if (old->first_cluster != 0 || needed > 0) {
    std::string why;
    if (!volume_->fat_->chain(writer_, old->first_cluster, needed + 1, path_,
                              &old_chain_, &why)) {
      *err = volume_->with_volume_name(why);
      return false;
    }
  }
  if (old_chain_.size() != needed) {
    return refuse_damaged(
        "its cluster chain " +
            std::string(old_chain_.size() > needed ? "runs on past the "
                                                   : "holds fewer than the ") +
            std::to_string(needed) + " clusters that its " +
            std::to_string(old->size) + " bytes need",
        err);
  }
  const std::uint32_t shared = shared_cluster(dir.clusters(), old_chain_);
  if (shared != 0) {
    return refuse_damaged(
        "its cluster chain runs into its directory's at cluster " +
            std::to_string(shared),
        err);
  }
  // Freeing a cluster of another chain would hand it out again.
  std::string why;
  if (!volume_->claim_chain(old->offset, path_, old_chain_, &why)) {
    return refuse(why, err);
  }
  return true;
}

// One directory to every reader, with room for a new entry: a free slot, or
// a cluster more, which the fixed root and a directory of the most entries
// cannot take.
bool FatReplace::check_directory_room(const FatDirectory& dir,
                                      std::string* err) {
  // Systems that stop at the end and those that read on would see two
  // directories, and the new entry in one of them only.
  if (dir.in_use_past_end() != 0) {
    return refuse_damaged("its directory ends before the entry at byte " +
                              std::to_string(dir.in_use_past_end()) +
                              ", which fsck.fat still reads",
                          err);
  }
  grow_ = !exists_ && dir.full();
  if (grow_ && dir_key_ == 0) return refuse("the root directory is full", err);
  if (grow_ && dir.clusters().size() >= g_.max_directory_clusters()) {
    return refuse("its directory is full", err);
  }
  return true;
}

// Damage in the chains that the run does not walk still decides whether a
// cluster that it takes or frees is another file's.
bool FatReplace::read_whole_fat(std::string* err) {
  std::string why;
  if (volume_->fat_->read_whole(writer_, &why)) return true;
  *err = volume_->with_volume_name(why);
  return false;
}

// Free clusters for the new bytes, and for the directory when it grows,
// looked for from where FSInfo says; none of them in a chain walked.
bool FatReplace::check_free_space(std::size_t size, std::string* err) {
  // Past the reserved sectors lie the FATs and the files, where fsck.fat
  // would still look for FSInfo, and write it.
  if (g_.fs_info_sector >= g_.reserved_sectors) {
    return refuse_damaged(
        "its boot sector puts FSInfo at sector " +
            std::to_string(g_.fs_info_sector) + ", past the " +
            std::to_string(g_.reserved_sectors) + " reserved sectors",
        err);
  }
  if (!read_fs_info(err)) return false;
  std::uint32_t start = fat::kFirstDataCluster;
  if (valid_fs_info(fs_info_)) start = get_le32(&fs_info_[fat::FSI_Nxt_Free]);
  data_clusters_ = static_cast<std::uint32_t>(g_.clusters_for(size));
  const std::uint32_t wanted = data_clusters_ + (grow_ ? 1 : 0);
  if (!volume_->fat_->find_free(writer_, start, wanted, &fresh_, err)) {
    return false;
  }
  if (fresh_.size() < wanted) {
    return refuse(
        "not enough free space on the volume (" + std::to_string(size) +
            " bytes needed, " +
            std::to_string(std::uint64_t{fresh_.size()} * g_.cluster_size) +
            " bytes free)",
        err);
  }
  const std::uint32_t shared = shared_cluster(fresh_, old_chain_);
  if (shared != 0) {
    return refuse_damaged(
        "its cluster chain holds free cluster " + std::to_string(shared), err);
  }
  // A cluster that an entry names as its successor is in a chain, be it
  // marked free or the first of the chain that is freed.
  for (std::uint32_t cluster : fresh_) {
    if (volume_->fat_->named_as_successor(cluster)) {
      return refuse_damaged("free cluster " + std::to_string(cluster) +
                                " is named as the next of another in the FAT",
                            err);
    }
  }
  if (!old_chain_.empty() &&
      volume_->fat_->named_as_successor(old_chain_.front())) {
    return refuse_damaged("its first cluster, " +
                              std::to_string(old_chain_.front()) +
                              ", is named as the next of another in the FAT",
                          err);
  }
  // A cluster marked free that a chain walked holds is not free.
  for (std::uint32_t cluster : fresh_) {
    std::uint64_t owner = 0;
    if (volume_->owner_of_cluster_.find(cluster, &owner)) {
      return refuse_damaged("free cluster " + std::to_string(cluster) +
                                " is in the cluster chain of " +
                                volume_->chains_.at(owner).what,
                            err);
    }
  }
  return true;
}

bool FatReplace::read_changed_sectors(const FatDirectory& dir,
                                      std::string* err) {
  std::vector<std::uint32_t> changed = fresh_;
  changed.insert(changed.end(), old_chain_.begin(), old_chain_.end());
  if (grow_) {
    directory_last_cluster_ = dir.clusters().back();
    changed.push_back(directory_last_cluster_);
  }
  if (!volume_->fat_->read_for_change(writer_, changed, err)) return false;
  entry_sector_offset_ = g_.volume_offset + round_down(slot_ - g_.volume_offset,
                                                       g_.bytes_per_sector);
  entry_sector_.assign(g_.bytes_per_sector, 0);
  // A directory's new cluster is all zeros once written.
  if (grow_) return true;
  if (!writer_->read_at(entry_sector_offset_, entry_sector_.data(),
                        entry_sector_.size(), err)) {
    return false;
  }
  return exists_ ||
         entry_sector_[slot_ - entry_sector_offset_] != fat::kEndOfDirectory ||
         plan_end_mark(dir, err);
}

// What DOS sees after the entry that ended the directory is never-used
// slots, whatever bytes they hold: stale entries there must stay past the
// end when the new entry takes its place.
bool FatReplace::plan_end_mark(const FatDirectory& dir, std::string* err) {
  std::uint64_t next;
  if (!dir.slot_after(slot_, &next)) return true;
  const std::uint64_t sector_size = entry_sector_.size();
  if (next - entry_sector_offset_ < sector_size) {
    if (entry_sector_[next - entry_sector_offset_] != fat::kEndOfDirectory) {
      end_mark_ = next;
    }
    return true;
  }
  end_mark_sector_offset_ =
      g_.volume_offset + round_down(next - g_.volume_offset, sector_size);
  end_mark_sector_.resize(sector_size);
  if (!writer_->read_at(end_mark_sector_offset_, end_mark_sector_.data(),
                        end_mark_sector_.size(), err)) {
    return false;
  }
  if (end_mark_sector_[next - end_mark_sector_offset_] !=
      fat::kEndOfDirectory) {
    end_mark_ = next;
  }
  return true;
}

bool FatReplace::write_fs_info(std::uint32_t free_count,
                               std::uint32_t next_free, std::string* err) {
  put_le32(free_count, &fs_info_[fat::FSI_Free_Count]);
  put_le32(next_free, &fs_info_[fat::FSI_Nxt_Free]);
  return writer_->write_at(g_.sector_offset(g_.fs_info_sector), fs_info_.data(),
                           fs_info_.size(), err) &&
         writer_->sync(err);
}

bool FatReplace::write_replacement(const std::string& contents,
                                   std::string* err) {
  const bool fs_info = valid_fs_info(fs_info_);
  const std::uint32_t free_before =
      fs_info ? get_le32(&fs_info_[fat::FSI_Free_Count]) : 0;
  const std::uint32_t hint_before =
      fs_info ? get_le32(&fs_info_[fat::FSI_Nxt_Free]) : 0;
  // While the FAT changes the free count is marked unknown, so that a
  // replace cut off halfway leaves no wrong count behind.
  if (fs_info &&
      !write_fs_info(fat::kUnknownFreeCount,
                     fresh_.empty() ? hint_before : fresh_.front(), err)) {
    return false;
  }
  if (!write_new_clusters(contents, err) || !link_new_clusters(err)) {
    return false;
  }
  std::vector<std::uint8_t> sector;
  if (!write_entry(contents.size(), &sector, err)) return false;
  take_new_entry(&sector[slot_ - entry_sector_offset_]);
  if (!free_old_chain(err)) return false;
  return !fs_info || write_free_space(free_before, hint_before, err);
}

// The new bytes, and the directory's new cluster (all zeros), into the
// free clusters.
bool FatReplace::write_new_clusters(const std::string& contents,
                                    std::string* err) {
  const std::uint32_t cluster_size = g_.cluster_size;
  std::vector<char> buffer(cluster_size);
  for (std::uint32_t i = 0; i < fresh_.size(); ++i) {
    const std::size_t at = std::size_t{i} * cluster_size;
    const std::size_t n =
        i < data_clusters_
            ? std::min<std::size_t>(cluster_size, contents.size() - at)
            : 0;
    std::fill(buffer.begin(), buffer.end(), '\0');
    if (n > 0) std::memcpy(buffer.data(), contents.data() + at, n);
    if (!writer_->write_at(g_.cluster_offset(fresh_[i]), buffer.data(),
                           buffer.size(), err)) {
      return false;
    }
  }
  return writer_->sync(err);
}

// Their chains, in every FAT copy; then the directory as read holds its
// new cluster's slots, all free.
bool FatReplace::link_new_clusters(std::string* err) {
  const std::uint32_t end_of_chain = g_.max_entry();
  std::vector<FatEntry> links;
  for (std::uint32_t i = 0; i < data_clusters_; ++i) {
    links.emplace_back(fresh_[i],
                       i + 1 < data_clusters_ ? fresh_[i + 1] : end_of_chain);
  }
  if (grow_) {
    links.emplace_back(directory_last_cluster_, fresh_.back());
    links.emplace_back(fresh_.back(), end_of_chain);
  }
  if (!links.empty() && !volume_->fat_->write_entries(writer_, links, err)) {
    return false;
  }
  if (grow_) {
    volume_->directories_.at(dir_key_).grow(
        fresh_.back(), g_.cluster_offset(fresh_.back()),
        static_cast<std::uint32_t>(g_.cluster_size / fat::kEntrySize));
  }
  return true;
}

// The directory entry, in one sector write, with the end mark moved on
// when it takes the end's slot. An end mark in another sector goes first:
// past the end, it changes nothing that DOS sees. *sector is the entry's
// sector as written.
bool FatReplace::write_entry(std::size_t size,
                             std::vector<std::uint8_t>* sector,
                             std::string* err) {
  *sector = entry_sector_;
  if (end_mark_ != 0 && !end_mark_sector_.empty()) {
    std::vector<std::uint8_t> ahead = end_mark_sector_;
    std::memset(&ahead[end_mark_ - end_mark_sector_offset_], 0,
                fat::kEntrySize);
    if (!writer_->write_at(end_mark_sector_offset_, ahead.data(), ahead.size(),
                           err) ||
        !writer_->sync(err)) {
      return false;
    }
  } else if (end_mark_ != 0) {
    std::memset(&(*sector)[end_mark_ - entry_sector_offset_], 0,
                fat::kEntrySize);
  }
  DirectoryEntry entry = exists_ ? old_ : DirectoryEntry();
  if (!exists_) std::copy_n(key_.begin(), fat::kNameSize, entry.name.begin());
  entry.attributes =
      static_cast<std::uint8_t>(entry.attributes | fat::kArchive);
  entry.first_cluster = data_clusters_ > 0 ? fresh_.front() : 0;
  entry.size = static_cast<std::uint32_t>(size);
  const DosTimestamp now = dos_timestamp(volume_->clock_());
  std::uint8_t* raw = &(*sector)[slot_ - entry_sector_offset_];
  if (exists_) {
    encode_entry(entry, g_.type, now, raw);
  } else {
    encode_new_entry(entry, g_.type, now, raw);
  }
  return writer_->write_at(entry_sector_offset_, sector->data(), sector->size(),
                           err) &&
         writer_->sync(err);
}

// The chains walked are the volume's now, and the directory as read holds
// the entry written, raw.
void FatReplace::take_new_entry(const std::uint8_t* raw) {
  FatDirectory& dir = volume_->directories_.at(dir_key_);
  volume_->own_chain(slot_, path_,
                     std::vector<std::uint32_t>(
                         fresh_.begin(), fresh_.begin() + data_clusters_));
  if (grow_) {
    volume_->own_chain(FatVolume::kDirectoryOwner | dir_key_,
                       volume_->directory_name(dir_key_), dir.clusters());
  }
  if (exists_) {
    dir.update(raw, g_.type, slot_);
  } else {
    dir.take_slot(slot_, end_mark_);
    dir.add(raw, g_.type, slot_);
  }
}

bool FatReplace::free_old_chain(std::string* err) {
  std::vector<FatEntry> freed;
  for (std::uint32_t cluster : old_chain_) freed.emplace_back(cluster, 0);
  return freed.empty() || volume_->fat_->write_entries(writer_, freed, err);
}

// What FAT32 keeps of the free space: the count moved by what was taken
// and freed, when it was known, and the cluster after the last one taken
// as where to look next.
bool FatReplace::write_free_space(std::uint32_t free_before,
                                  std::uint32_t hint_before, std::string* err) {
  const bool counted =
      free_before <= g_.cluster_count && free_before >= fresh_.size();
  const std::uint32_t free_after =
      counted ? free_before - static_cast<std::uint32_t>(fresh_.size()) +
                    static_cast<std::uint32_t>(old_chain_.size())
              : fat::kUnknownFreeCount;
  const std::uint32_t next_free =
      fresh_.empty()
          ? hint_before
          : fat::kFirstDataCluster + (fresh_.back() - 1) % g_.cluster_count;
  return write_fs_info(free_after, next_free, err);
}

}  // namespace kva2zeb
