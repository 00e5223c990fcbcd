// The disk that a VirtualBox VDI's blocks make up, read and written in
// place.
#ifndef KVA2ZEB_DISK_VDI_H_
#define KVA2ZEB_DISK_VDI_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

// The disk that the VDI file holds, of the normal (dynamic) or the fixed
// kind, whose name every message starts with and whose first 512 bytes
// are head, which hold its header. The header is checked here; the block
// map is read as far as the blocks that are read need, and all of it
// before the first write, each entry checked against the file before
// anything is read through it. A block whose entry says free or zero
// reads as zeros; a write into one appends the whole block behind the
// data blocks, flushed, and only then points the map at it, so that
// whatever write is lost the disk reads as before or as after. The file
// never shrinks.
//
// Null with *err for a VDI that is damaged, and for a differencing or
// undo image, a version other than 1.1 and a header that 1.1 does not
// have, saying what to do.
std::unique_ptr<ImageFile> open_vdi(std::unique_ptr<ImageFile> file,
                                    const std::string& name,
                                    const std::uint8_t* head, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VDI_H_
