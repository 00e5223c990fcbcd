// The disk inside an image file: the file itself, or, for a dynamic VHD,
// the disk that its blocks make up, read and written in place.
#ifndef KVA2ZEB_DISK_DYNAMIC_VHD_H_
#define KVA2ZEB_DISK_DYNAMIC_VHD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

// Takes the image file and gives the disk it holds, whose name every
// message starts with. A file that is no dynamic VHD is its own disk, and
// one of another kind is left for locate_fat_volume to refuse. Of a
// dynamic VHD the footer and the dynamic header are checked here; its
// block allocation table is read as far as the blocks that are read
// need, and all of it before the first write, each entry checked against
// the file before anything is read through it. A write into a block that
// is not allocated appends the block, moves the footer behind it and only
// then points the table at it, each step flushed before the next, so that
// whatever write is lost the disk reads as before or as after. The file
// never shrinks.
//
// Null with *err for a differencing VHD (saying how to merge it into its
// parent) and for a dynamic one that is damaged.
std::unique_ptr<ImageFile> open_disk(std::unique_ptr<ImageFile> file,
                                     const std::string& name, std::string* err);

// The command that makes a raw image of the image named image_name, for
// the messages that refuse an image of another kind.
std::string raw_image_command(const std::string& image_name);

// Whether the VHD structure of size bytes (a footer or a dynamic header)
// holds the checksum that it keeps at checksum_at.
bool vhd_checksum_holds(const std::uint8_t* bytes, std::size_t size,
                        std::size_t checksum_at);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_DYNAMIC_VHD_H_
