// Holding back what would end the process while a replace is under way, so
// that it is either done or undone.
#ifndef KVA2ZEB_HOST_INTERRUPTS_H_
#define KVA2ZEB_HOST_INTERRUPTS_H_

#include <memory>

namespace kva2zeb {

// Holds back, while it lives, the signals or console events that would end
// the process.
class InterruptGuard {
 public:
  virtual ~InterruptGuard() = default;
};

class Interrupts {
 public:
  virtual ~Interrupts() = default;
  // What would end the process meanwhile takes effect once the last guard
  // is gone.
  virtual std::unique_ptr<InterruptGuard> defer() = 0;
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_INTERRUPTS_H_
