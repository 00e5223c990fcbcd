// A FAT12, FAT16 or FAT32 volume inside an image file, read and written
// directly. Paths come as DOS components (no drive, "." and ".." already
// taken out), compared as DOS compares its 8.3 short names.
#ifndef KVA2ZEB_FAT_VOLUME_H_
#define KVA2ZEB_FAT_VOLUME_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "disk_image.h"
#include "file_system.h"
#include "image_file.h"

namespace kva2zeb {

// The path as messages show it, "\\" then the components between
// backslashes.
std::string dos_path_text(const std::vector<std::string>& components);

class FatVolume {
 public:
  enum class Type { kFat12, kFat16, kFat32 };

  // Reads and checks the boot sector of the volume at where in image. name
  // starts every message about the volume; image must outlive the volume.
  static std::unique_ptr<FatVolume> open(ImageFile* image, std::string name,
                                         VolumeLocation where,
                                         std::string* err);

  Type type() const { return type_; }

  // Looks for the file or directory; no components is the root directory.
  // A name is cut as DOS cuts it (8 for the name, 3 for the extension) and
  // compared in capitals with the short names. kFailed with *err when the
  // volume is damaged on the way.
  Lookup find(const std::vector<std::string>& components, FileInfo* info,
              std::string* err);

  // Opens a file, checking its whole cluster chain first. Null with *found
  // kMissing when there is nothing at the path, kFound when there is
  // something that is no file, kFailed when the volume is damaged on the
  // way; *err says which.
  std::unique_ptr<InputFile> open_for_reading(
      const std::vector<std::string>& components, Lookup* found,
      std::string* err);

  // The short names in a directory, as "NAME.EXT" or "NAME", "." and ".."
  // left out, in the directory's order.
  bool list_directory(const std::vector<std::string>& components,
                      std::vector<std::string>* names, std::string* err);

  // Puts contents in place of the file, or creates it, so that whatever
  // write fails or is lost the directory holds either the old file or the
  // new one: the new bytes go into clusters free in every FAT copy, their
  // chain is linked in every copy, the directory entry switches to it in
  // one sector write, and only then is the old chain freed (and FAT32's
  // FSInfo brought up to date). Each step is flushed before the next one.
  // A new file gets a short entry in capitals and no long name, in a free
  // slot of its directory; a full subdirectory grows by a zeroed cluster.
  // Everything that can refuse the replace (no room, a full fixed root, a
  // read-only entry or image, a volume not cleanly unmounted, a name that
  // is no short name, damage on the way) is checked before the first write,
  // leaving the image as it was. After a failed replace the disk and what
  // the volume read of it may differ: the volume is not to be used again.
  bool replace_file(const std::vector<std::string>& components,
                    const std::string& contents, std::string* err);

 private:
  struct Entry {
    std::string name;  // 11 bytes, name and extension padded with spaces
    std::uint8_t attributes = 0;
    std::uint32_t first_cluster = 0;
    std::uint32_t size = 0;
    std::uint64_t offset = 0;  // of the entry in the image
  };
  struct Directory {
    std::vector<Entry> entries;
    std::vector<std::uint64_t> free_slots;  // offsets in the image
    std::vector<std::uint32_t> clusters;    // empty for a fixed root
    std::string error;                      // empty when read
  };

  FatVolume(ImageFile* image, std::string name)
      : image_(image), name_(std::move(name)) {}
  bool read_boot_sector(VolumeLocation where, std::string* err);
  std::string fail(const std::string& what) const;

  // Offsets in the image.
  std::uint64_t cluster_offset(std::uint32_t cluster) const;
  std::uint64_t sector_offset(std::uint64_t sector) const;
  std::uint64_t fat_offset(std::uint32_t copy) const;
  // The largest value that an entry of this volume's FAT holds.
  std::uint32_t max_entry() const;
  bool load_fat(std::string* err);
  std::uint32_t fat_entry(const std::vector<std::uint8_t>& fat,
                          std::uint32_t cluster) const;
  void set_fat_entry(std::uint32_t cluster, std::uint32_t value);
  bool chain(std::uint32_t first, const std::string& what,
             std::vector<std::uint32_t>* clusters, std::string* err);

  const Directory& directory(std::uint32_t first_cluster);
  bool read_directory(std::uint32_t first_cluster, Directory* dir,
                      std::string* err);
  // Walks all components but the last to the directory that holds the
  // last, and finds the last there (*entry null when it is missing).
  Lookup locate(const std::vector<std::string>& components,
                std::uint32_t* dir_key, const Entry** entry, std::string* err);

  bool check_clean(std::string* err);
  bool load_fat_copies(std::string* err);
  bool write_fat_changes(std::string* err);
  bool read_fs_info(std::string* err);
  std::uint64_t fs_info_offset() const;
  bool free_clusters(std::uint32_t wanted, std::vector<std::uint32_t>* found);
  bool update_fs_info(bool counted, std::uint32_t next_free, std::string* err);
  // The five steps of a replace, once it is known that they can be made.
  bool write_replacement(Directory* dir, Entry* old, const std::string& key,
                         const std::string& contents,
                         const std::vector<std::uint32_t>& fresh,
                         const std::vector<std::uint32_t>& old_chain, bool grow,
                         std::string* err);

  ImageFile* image_;
  std::string name_;
  Type type_ = Type::kFat12;
  std::uint64_t volume_offset_ = 0;
  std::uint32_t bytes_per_sector_ = 0;
  std::uint32_t cluster_size_ = 0;
  std::uint32_t reserved_sectors_ = 0;
  std::uint32_t fat_count_ = 0;
  std::uint32_t fat_sectors_ = 0;
  std::uint32_t active_fat_ = 0;
  std::uint32_t root_entries_ = 0;
  std::uint64_t first_data_sector_ = 0;
  std::uint32_t cluster_count_ = 0;
  std::uint32_t root_cluster_ = 0;  // 0, the fixed root, before FAT32
  std::uint32_t fs_info_sector_ = 0;
  bool boot_dirty_ = false;

  std::vector<std::uint8_t> fat_;  // the FAT that is read
  // Every FAT copy, read for a replace, and the sectors of the FAT that it
  // has changed in them.
  std::vector<std::vector<std::uint8_t>> fat_copies_;
  std::set<std::uint32_t> changed_fat_sectors_;
  // FAT32's FSInfo sector, read for a replace; empty when it is not valid.
  std::vector<std::uint8_t> fs_info_;
  // Directories by their first cluster, the fixed root as 0, read once.
  std::unordered_map<std::uint32_t, Directory> directories_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_VOLUME_H_
