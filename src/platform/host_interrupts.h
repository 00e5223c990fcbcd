// Holding back, on the host, what would end the process.
#ifndef KVA2ZEB_PLATFORM_HOST_INTERRUPTS_H_
#define KVA2ZEB_PLATFORM_HOST_INTERRUPTS_H_

#include <memory>

#include "host/interrupts.h"

namespace kva2zeb {

// Signals on POSIX hosts, console events on Windows.
class HostInterrupts : public Interrupts {
 public:
  std::unique_ptr<InterruptGuard> defer() override;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_PLATFORM_HOST_INTERRUPTS_H_
