// A VMDK's descriptor: the text, embedded in a sparse extent or a file of
// its own, that names the disk's kind, its parent and its extents.
#ifndef KVA2ZEB_DISK_VMDK_DESCRIPTOR_H_
#define KVA2ZEB_DISK_VMDK_DESCRIPTOR_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kva2zeb {

// One extent line: ACCESS SECTORS TYPE ["FILE" [OFFSET]].
struct VmdkExtent {
  std::string access;  // RW, RDONLY or NOACCESS
  std::uint64_t sectors = 0;
  std::string type;          // FLAT, ZERO, SPARSE, VMFS, ...
  std::string file;          // empty for a ZERO extent
  std::uint64_t offset = 0;  // in sectors, of a FLAT extent
};

struct VmdkDescriptor {
  std::string create_type;
  // ffffffff where the disk has no parent.
  std::string parent_cid = "ffffffff";
  std::string parent_file_name_hint;
  std::vector<VmdkExtent> extents;

  // Whether the disk is a snapshot's delta over another disk.
  bool has_parent() const;
};

// Parses text, ended by its end or a NUL. Fails with *err saying what
// line is not understood ("line 7 is no extent: ...").
bool parse_vmdk_descriptor(const std::string& text, VmdkDescriptor* descriptor,
                           std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VMDK_DESCRIPTOR_H_
