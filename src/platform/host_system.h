// The host's own implementation of every seam, for the programs and for
// the tests that run against the real host.
#ifndef KVA2ZEB_PLATFORM_HOST_SYSTEM_H_
#define KVA2ZEB_PLATFORM_HOST_SYSTEM_H_

#include "host/host.h"
#include "platform/host_file_system.h"
#include "platform/host_image_file.h"
#include "platform/host_interrupts.h"
#include "platform/standard_input.h"

namespace kva2zeb {

class HostSystem {
 public:
  HostSystem() = default;
  HostSystem(const HostSystem&) = delete;
  HostSystem& operator=(const HostSystem&) = delete;

  Host host() {
    Host host;
    host.files = &files;
    host.images = &images;
    host.interrupts = &interrupts;
    host.environment = &environment;
    host.creator = &creator;
    host.standard_input = &standard_input;
    return host;
  }

  HostFileSystem files;
  HostDiskImages images;
  HostInterrupts interrupts;
  HostEnvironment environment;
  HostFileCreator creator;
  StandardInput standard_input;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_HOST_SYSTEM_H_
