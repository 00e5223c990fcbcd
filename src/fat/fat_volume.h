// A FAT12, FAT16 or FAT32 volume inside an image file, read and written
// directly. Paths come as DOS components (no drive, "." and ".." already
// taken out), compared as DOS compares its 8.3 short names.
#ifndef KVA2ZEB_FAT_FAT_VOLUME_H_
#define KVA2ZEB_FAT_FAT_VOLUME_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/volume_location.h"
#include "dos/dos_timestamp.h"
#include "fat/cluster_owners.h"
#include "fat/fat_directory.h"
#include "fat/fat_geometry.h"
#include "fat/fat_table.h"
#include "host/file_system.h"
#include "host/image_file.h"

namespace kva2zeb {

class FatVolume {
 public:
  using Type = FatType;

  // Reads and checks the boot sector of the volume at location in image. name
  // starts every message about the volume; image must outlive the volume.
  // clock gives the time that replaced files are stamped with.
  static std::unique_ptr<FatVolume> open(ImageFile* image, std::string name,
                                         VolumeLocation location,
                                         std::string* err,
                                         Clock clock = system_clock_now);

  Type type() const { return geometry_.type; }

  // Looks for the file or directory; no components is the root directory.
  // A name is cut as DOS cuts it (8 for the name, 3 for the extension) and
  // compared in capitals with the short names. kFailed with *err when the
  // volume is damaged on the way.
  Lookup find(const std::vector<std::string>& components, FileInfo* info,
              std::string* err);

  // Opens a file, checking first that its cluster chain ends where its
  // size says and shares no cluster with another chain that the volume
  // walked. Null with *found kMissing when there is nothing at the path,
  // kFound when there is something that is no file, kFailed when the
  // volume is damaged on the way; *err says which.
  std::unique_ptr<InputFile> open_for_reading(
      const std::vector<std::string>& components, Lookup* found,
      std::string* err);

  // The short names in a directory, as "NAME.EXT" or "NAME", "." and ".."
  // left out, in the directory's order; with names null, only whether it
  // can be read.
  bool list_directory(const std::vector<std::string>& components,
                      std::vector<std::string>* names, std::string* err);

  // Puts contents in place of the file, or creates it, so that whatever
  // write fails or is lost the directory holds either the old file or the
  // new one: the new bytes go into free clusters, their chain is linked in
  // every FAT copy, the directory entry switches to it in one sector
  // write, and only then is the old chain freed (and FAT32's FSInfo
  // brought up to date). Each step is flushed before the next one.
  //
  // writer is the volume's image opened for writing and held against other
  // writers. The replace (FatReplace) is planned through writer, from what
  // the disk holds under the lock: the FAT and the directories on the way
  // are read again, the FAT whole once.
  //
  // A new file gets a short entry in capitals and no long name, in a free
  // slot of its directory; a full subdirectory grows by a zeroed cluster.
  // Everything that can refuse the replace (no room, a full fixed root, a
  // read-only entry or image, a volume not cleanly unmounted, a name that
  // is no short name, damage on the way, an old chain that runs on or into
  // another chain walked, damage that the FAT read whole shows) is checked
  // before the first write, leaving the image as it was. A new entry in the
  // slot that ended its directory moves the end mark to the next slot.
  // After a failed replace the disk and what the volume read of it may
  // differ: the volume is not to be used again. After one that succeeded
  // the volume reads the new file.
  bool replace_through(ImageFile* writer,
                       const std::vector<std::string>& components,
                       const std::string& contents, std::string* err);

  // Makes every check of replace_through, and plans the replace, but writes
  // nothing: false, with *err, where replace_through would refuse.
  bool check_replace_through(ImageFile* writer,
                             const std::vector<std::string>& components,
                             const std::string& contents, std::string* err);

 private:
  friend class FatReplace;

  FatVolume(ImageFile* image, std::string name, Clock clock)
      : image_(image), name_(std::move(name)), clock_(clock) {}
  bool read_boot_sector(VolumeLocation location, std::string* err);
  // A message about the volume: its name, then what.
  std::string with_volume_name(const std::string& what) const;

  // The directory at first_cluster (0 for the fixed root), read once from
  // image; null with *err when it is damaged.
  const FatDirectory* directory(ImageFile* image, std::uint32_t first_cluster,
                                std::string* err);
  // Walks all components but the last to the directory that holds the
  // last, and finds the last there (*entry null when the path is the
  // root), reading from image what was not read.
  Lookup locate(ImageFile* image, const std::vector<std::string>& components,
                std::uint32_t* dir_key, const DirectoryEntry** entry,
                std::string* err);
  // The first cluster of the directory that entry (null: the root) is, for
  // path in messages.
  bool directory_key(const DirectoryEntry* entry,
                     const std::vector<std::string>& path, std::uint32_t* key,
                     std::string* err) const;

  // The chains walked, each by its owner: a file's by its entry's offset
  // in the image, a directory's by kDirectoryOwner and its first cluster.
  // A cluster in two of them is damage that a write would make worse.
  static constexpr std::uint64_t kDirectoryOwner = std::uint64_t{1} << 63;
  // The other owner's name when one of clusters is in another chain
  // walked, else empty; *shared says where.
  std::string chain_met(std::uint64_t owner,
                        const std::vector<std::uint32_t>& clusters,
                        std::uint32_t* shared) const;
  // Records clusters as owner's whole chain, in place of what it held.
  void own_chain(std::uint64_t owner, const std::string& what,
                 const std::vector<std::uint32_t>& clusters);
  // Both: false with *err, naming both chains, when they meet.
  bool claim_chain(std::uint64_t owner, const std::string& what,
                   const std::vector<std::uint32_t>& clusters,
                   std::string* err);
  std::string directory_name(std::uint32_t first_cluster) const;

  // What reads go through, but a replace's, which go through its writer.
  ImageFile* image_;
  std::string name_;
  Clock clock_;
  FatGeometry geometry_;
  std::vector<std::uint8_t> boot_sector_;  // as read, to see it unchanged
  std::unique_ptr<FatTable> fat_;
  // Directories by their first cluster, the fixed root as 0, read once.
  std::unordered_map<std::uint32_t, FatDirectory> directories_;
  // Why the directories that could not be read could not, so that each is
  // tried once.
  std::unordered_map<std::uint32_t, std::string> directory_errors_;
  // Every chain walked, kept across a replace's plans so that chains read
  // before still count when the directories are read again.
  struct WalkedChain {
    std::string what;
    std::vector<std::uint32_t> clusters;
  };
  std::unordered_map<std::uint64_t, WalkedChain> chains_;
  ClusterOwners owner_of_cluster_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_FAT_FAT_VOLUME_H_
