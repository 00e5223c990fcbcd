// The disk inside an image file: the file itself for a raw disk or a
// fixed VHD, or the disk that a container format's tables make up.
#ifndef KVA2ZEB_DISK_DISK_CONTAINER_H_
#define KVA2ZEB_DISK_DISK_CONTAINER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

// Takes the image file at path, whose name every message starts with, and
// gives the disk it holds, its kind told by image_format. images opens the
// other files that an image names, against path's folder; null where the
// image may name none. A raw file is its own disk, as is a fixed VHD,
// whose footer locate_fat_volume reads past.
//
// Null with *err for a kind that is not read here (saying what it is and
// what to do), and for a container that is damaged.
std::unique_ptr<ImageFile> open_disk(std::unique_ptr<ImageFile> file,
                                     const std::string& path,
                                     DiskImages* images, std::string* err);

// "<name>: the <container> is damaged: <what>; it was left as it was",
// with the advice to restore it, for a container ("the qcow2 image") that
// fails its checks before anything is written.
std::string container_damage(const std::string& name, const char* container,
                             const std::string& what);

// Whether [offset, offset + size) lies on a container's disk of disk_size
// bytes; else *err says so of the image name, whose disk is disk_kind's
// ("cannot write IMAGE at N: the VHD's disk ends at M").
bool within_disk(const std::string& name, const char* disk_kind,
                 const char* action, std::uint64_t offset, std::size_t size,
                 std::uint64_t disk_size, std::string* err);

// The command that makes a raw image of the image named image_name, for
// the messages that refuse an image of another kind, and the hint that
// gives it.
std::string raw_image_command(const std::string& image_name);
std::string convert_to_raw_hint(const std::string& image_name);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_DISK_CONTAINER_H_
