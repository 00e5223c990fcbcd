// Interrupts on Windows: console events.
#include <windows.h>

#include <atomic>

#include "platform/host_interrupts.h"

namespace kva2zeb {

namespace {

// While a guard lives, Ctrl-C and Ctrl-Break wait: the last guard to end
// then ends the process as they would have. Closing the console cannot be
// refused, so its handler holds the process until the guards are gone.
std::atomic<int> guards{0};
std::atomic<bool> interrupted{false};
HANDLE guards_done = nullptr;

BOOL WINAPI hold_console_event(DWORD event) {
  if (guards.load() == 0) return FALSE;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    interrupted = true;
    return TRUE;
  }
  WaitForSingleObject(guards_done, INFINITE);
  return FALSE;
}

class ConsoleGuard : public InterruptGuard {
 public:
  ConsoleGuard() {
    static const bool installed = [] {
      guards_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      return SetConsoleCtrlHandler(hold_console_event, TRUE) != 0;
    }();
    (void)installed;
    if (guards++ == 0) ResetEvent(guards_done);
  }
  ~ConsoleGuard() override {
    if (--guards == 0) {
      SetEvent(guards_done);
      if (interrupted) ExitProcess(STATUS_CONTROL_C_EXIT);
    }
  }
  ConsoleGuard(const ConsoleGuard&) = delete;
  ConsoleGuard& operator=(const ConsoleGuard&) = delete;
};

}  // namespace

std::unique_ptr<InterruptGuard> HostInterrupts::defer() {
  return std::make_unique<ConsoleGuard>();
}

}  // namespace kva2zeb
