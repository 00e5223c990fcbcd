// Everything that a run takes from its host, handed down as one object: the
// programs give the real host's, tests their fakes.
#ifndef KVA2ZEB_HOST_HOST_H_
#define KVA2ZEB_HOST_HOST_H_

#include "host/environment.h"
#include "host/file_creator.h"
#include "host/file_system.h"
#include "host/image_file.h"
#include "host/interrupts.h"
#include "host/shell.h"

namespace kva2zeb {

#ifdef _WIN32
constexpr bool kWindowsHost = true;
#else
constexpr bool kWindowsHost = false;
#endif

// The shell whose quoting this host's users type.
constexpr Shell kHostShell = kWindowsHost ? Shell::kCmd : Shell::kPosix;

struct Host {
  Host() = default;
  // A fake host is one object that is every seam but the environment.
  template <typename Fake>
  Host(Fake* fake)  // NOLINT(google-explicit-constructor)
      : files(fake), images(fake), interrupts(fake), creator(fake) {}

  FileSystem* files = nullptr;
  DiskImages* images = nullptr;
  Interrupts* interrupts = nullptr;
  const Environment* environment = nullptr;  // the variables, the directories
  FileCreator* creator = nullptr;       // what makes zebdump --icons' files
  InputFile* standard_input = nullptr;  // what zebdump's FILE - reads
  Shell shell = kHostShell;             // how the help and advice quote paths
};

}  // namespace kva2zeb

#endif  // KVA2ZEB_HOST_HOST_H_
