// The disk that a dynamic VHD's blocks make up, read and written in place.
#ifndef KVA2ZEB_DISK_DYNAMIC_VHD_H_
#define KVA2ZEB_DISK_DYNAMIC_VHD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

// The disk that the dynamic VHD file holds, whose name every message
// starts with and whose first 512 bytes are head. Its footer and dynamic
// header are checked here; its block allocation table is read as far as
// the blocks that are read need, and all of it before the first write,
// each entry checked against the file before anything is read through it.
// A write into a block that is not allocated appends the block, moves the
// footer behind it and only then points the table at it, each step
// flushed before the next, so that whatever write is lost the disk reads
// as before or as after. The file never shrinks.
//
// Null with *err for a VHD that is damaged, among them one whose footer's
// copy at the start is missing or differs from the footer.
std::unique_ptr<ImageFile> open_dynamic_vhd(std::unique_ptr<ImageFile> file,
                                            const std::string& name,
                                            const std::uint8_t* head,
                                            std::string* err);

// Sets *dynamic to whether the last 512 bytes of file, whose first 512
// bytes are head, are a dynamic VHD's footer whose checksum holds.
bool ends_in_dynamic_footer(ImageFile* file, const std::uint8_t* head,
                            bool* dynamic, std::string* err);

// Whether the VHD structure of size bytes (a footer or a dynamic header)
// holds the checksum that it keeps at checksum_at.
bool vhd_checksum_holds(const std::uint8_t* bytes, std::size_t size,
                        std::size_t checksum_at);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_DYNAMIC_VHD_H_
