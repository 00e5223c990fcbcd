// A disk image written field by field, for tests of what reads partition
// tables and tells FAT boot sectors.
#ifndef KVA2ZEB_TESTING_HAND_MADE_DISK_H_
#define KVA2ZEB_TESTING_HAND_MADE_DISK_H_

#include <cstdint>
#include <string>

namespace kva2zeb {

// A partition type of another system than DOS (Linux's).
constexpr std::uint8_t kOtherSystemType = 0x83;

// Partition tables (the MBR and the EBRs of logical partitions) and boot
// sectors at chosen sectors of 512 bytes, zeros everywhere else.
class HandMadeDisk {
 public:
  explicit HandMadeDisk(std::uint64_t sectors);

  // Sets a slot of the partition table at sector table, and signs it.
  HandMadeDisk& entry(std::uint64_t table, int slot, std::uint8_t type,
                      std::uint32_t first_sector, std::uint32_t sectors);
  // A FAT16 or FAT32 boot sector, as far as a reader tells one: the jump,
  // the parameters (512-byte sectors of 4 to a cluster, one reserved, two
  // FATs; a root of 512 entries and FATs of 9 sectors below FAT32, none of
  // either on FAT32) and the signature.
  HandMadeDisk& boot_sector(std::uint64_t sector, bool fat32 = false);
  HandMadeDisk& set(std::uint64_t offset, std::uint8_t value);
  HandMadeDisk& append(const std::string& bytes);

  const std::string& bytes() const { return bytes_; }

 private:
  std::uint8_t* at(std::uint64_t sector);
  HandMadeDisk& sign(std::uint64_t sector);

  std::string bytes_;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_HAND_MADE_DISK_H_
