// The disk that a VMDK makes up: a sparse extent's grains (monolithicSparse,
// read and written in place; streamOptimized, read only) or the flat and
// zero extents that a descriptor file names.
#ifndef KVA2ZEB_DISK_VMDK_H_
#define KVA2ZEB_DISK_VMDK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

// The disk that the VMDK file at path holds, path its name in every
// message and head its first 512 bytes (fewer for a short descriptor
// file, size_of_head of them). images opens the extents that a descriptor
// names, against path's folder, for writing where file is writable; null
// where no other file may be opened, and a descriptor is refused.
//
// A sparse extent's header, its embedded descriptor and its grain
// directories are checked here; its grain tables, each against its
// redundant copy, as far as the reads reach, and all of them before the
// first write. A write into a grain that is not allocated appends the
// grain and then points the redundant table and the table at it, each
// step flushed before the next, and a grain table that is not allocated
// is appended and named in the same order, so that whatever write is lost
// the disk reads as before or as after: a redundant entry ahead of its
// table, or a redundant table of zeros that its directory does not name,
// is what a lost write leaves, and reads as the table says. The file
// never shrinks. A streamOptimized VMDK's compressed grains are read and
// not written.
//
// Null with *err for a VMDK that is damaged, whose readers could read
// different disks, or of a kind not read here (saying what to do).
std::unique_ptr<ImageFile> open_vmdk(std::unique_ptr<ImageFile> file,
                                     const std::string& path,
                                     DiskImages* images,
                                     const std::uint8_t* head,
                                     std::size_t size_of_head,
                                     std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_VMDK_H_
