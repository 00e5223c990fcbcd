// The replace of a file in a FAT volume, as one transaction: planned under
// the image's write lock from what the disk holds, then written in steps
// that each leave the old file or the new one.
#ifndef KVA2ZEB_FAT_FAT_REPLACE_H_
#define KVA2ZEB_FAT_FAT_REPLACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fat/fat_directory.h"
#include "fat/fat_geometry.h"
#include "fat/fat_volume.h"
#include "host/image_file.h"

namespace kva2zeb {

// One replace in volume through writer, the volume's image opened for
// writing and held against other writers; FatVolume::replace_through and
// check_replace_through say what it does. Everything it plans with is read
// through writer, the volume's FAT and directories again, so that what
// another writer left before the lock counts; only the boot sector is
// taken from before, and checked unchanged.
class FatReplace {
 public:
  FatReplace(FatVolume* volume, ImageFile* writer);

  // With write false, stops before the first write.
  bool run(const std::vector<std::string>& components,
           const std::string& contents, bool write, std::string* err);

 private:
  bool check_clean(std::string* err);
  bool read_fs_info(std::string* err);
  // False with *err saying why the file is not replaced.
  bool refuse(const std::string& why, std::string* err) const;
  // As refuse, for a volume whose damage why shows.
  bool refuse_damaged(const std::string& why, std::string* err) const;
  bool plan(const std::vector<std::string>& components,
            const std::string& contents, std::string* err);
  bool find_directory(const std::vector<std::string>& components,
                      const FatDirectory** dir, std::string* err);
  bool check_old_file(const FatDirectory& dir, std::string* err);
  bool check_directory_room(const FatDirectory& dir, std::string* err);
  bool read_whole_fat(std::string* err);
  bool check_free_space(std::size_t size, std::string* err);
  // Reads the sectors that the writes change: the FAT's, the entry's and
  // the end mark's.
  bool read_changed_sectors(const FatDirectory& dir, std::string* err);
  bool plan_end_mark(const FatDirectory& dir, std::string* err);

  bool write_replacement(const std::string& contents, std::string* err);
  bool write_new_clusters(const std::string& contents, std::string* err);
  bool link_new_clusters(std::string* err);
  bool write_entry(std::size_t size, std::vector<std::uint8_t>* sector,
                   std::string* err);
  void take_new_entry(const std::uint8_t* raw);
  bool free_old_chain(std::string* err);
  bool write_free_space(std::uint32_t free_before, std::uint32_t hint_before,
                        std::string* err);
  bool write_fs_info(std::uint32_t free_count, std::uint32_t next_free,
                     std::string* err);

  FatVolume* volume_;
  ImageFile* writer_;
  const FatGeometry& g_;

  std::string path_;  // in messages
  std::string key_;   // the file's 11-byte short name
  std::uint32_t dir_key_ = 0;
  bool exists_ = false;
  DirectoryEntry old_;
  std::vector<std::uint32_t> old_chain_;
  // The new data's clusters, then the directory's new one when it grows.
  std::vector<std::uint32_t> fresh_;
  std::uint32_t data_clusters_ = 0;
  bool grow_ = false;
  std::uint32_t directory_last_cluster_ = 0;  // when it grows
  std::uint64_t slot_ = 0;                    // of the entry in the image
  // The sector that holds the entry.
  std::uint64_t entry_sector_offset_ = 0;
  std::vector<std::uint8_t> entry_sector_;
  // When the new entry takes the slot that ends the directory, the slot
  // after it, which then ends it (0 when none must), and when that lies in
  // another sector, that sector.
  std::uint64_t end_mark_ = 0;
  std::uint64_t end_mark_sector_offset_ = 0;
  std::vector<std::uint8_t> end_mark_sector_;
  // FAT32's FSInfo sector, valid or not; empty on a volume without one.
  std::vector<std::uint8_t> fs_info_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_FAT_REPLACE_H_
