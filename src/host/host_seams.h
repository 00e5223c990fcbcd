// The seams through which the layers above reach the host, each a small
// interface of its own.
#ifndef KVA2ZEB_HOST_HOST_SEAMS_H_
#define KVA2ZEB_HOST_HOST_SEAMS_H_

#include "host/file_creator.h"
#include "host/file_system.h"
#include "host/image_file.h"
#include "host/interrupts.h"

namespace kva2zeb {

// What the drives need of the host.
struct HostSeams {
  HostSeams(FileSystem* files_in, DiskImages* images_in,
            Interrupts* interrupts_in)
      : files(files_in), images(images_in), interrupts(interrupts_in) {}
  // A fake host is one object that is every seam.
  template <typename Host>
  HostSeams(Host* host)  // NOLINT(google-explicit-constructor)
      : files(host), images(host), interrupts(host) {}

  FileSystem* files;
  DiskImages* images;
  Interrupts* interrupts;
};

// The host's own seams, for the programs and the host's tests.
struct HostSystem {
  HostSeams seams() { return {&files, &images, &interrupts}; }

  HostFileSystem files;
  HostDiskImages images;
  HostInterrupts interrupts;
  HostFileCreator creator;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_HOST_SEAMS_H_
