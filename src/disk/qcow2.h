// The disk that a qcow2 image's clusters make up, read and written in place.
#ifndef KVA2ZEB_DISK_QCOW2_H_
#define KVA2ZEB_DISK_QCOW2_H_

#include <memory>
#include <string>

#include "host/image_file.h"

namespace kva2zeb {

// The disk that the qcow2 file at path holds (version 2 or 3), whose name
// every message starts with. Its header is checked here, and its backing
// file, if it names one, opened for reading through images, against
// path's folder. Reads read the L2 tables as they reach them; the first
// write reads and checks every table (L1, L2, refcounts, snapshots) first.
// A cluster that the image alone holds (its L2 entry's copied flag) is
// written in place; any other write goes into new clusters at the end of
// the file, their refcounts and then the tables pointing at them each
// flushed before the next, the refcounts of what they replace lowered
// last, so that whatever write is lost the disk reads as before or as
// after and at worst clusters leak. The file never shrinks.
//
// Null with *err for an image that is damaged, or that uses what is not
// read here (saying what to do).
std::unique_ptr<ImageFile> open_qcow2(std::unique_ptr<ImageFile> file,
                                      const std::string& path,
                                      DiskImages* images, std::string* err);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_QCOW2_H_
