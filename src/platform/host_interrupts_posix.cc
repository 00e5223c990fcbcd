// Interrupts on a POSIX host: signals.
#include <signal.h>

#include <initializer_list>

#include "platform/host_interrupts.h"

namespace kva2zeb {

namespace {

// While the data file is being replaced, a signal that would end the process
// waits until the temporary file is renamed or removed, and a file size limit
// makes the write fail instead of ending the process, so that nothing is left
// half done.
class SignalGuard : public InterruptGuard {
 public:
  SignalGuard() {
    sigset_t deferred;
    sigemptyset(&deferred);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      sigaddset(&deferred, signal);
    }
    sigprocmask(SIG_BLOCK, &deferred, &saved_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_xfsz_);
  }
  ~SignalGuard() override {
    sigaction(SIGXFSZ, &saved_xfsz_, nullptr);
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  sigset_t saved_mask_;
  struct sigaction saved_xfsz_;
};

}  // namespace

std::unique_ptr<InterruptGuard> HostInterrupts::defer() {
  return std::make_unique<SignalGuard>();
}

}  // namespace kva2zeb
