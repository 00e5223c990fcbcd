// What --version prints, spelled out rather than built as the programs
// build it, so that a change to the text shows in the tests that pin it.
#ifndef KVA2ZEB_TESTING_VERSION_TEXT_H_
#define KVA2ZEB_TESTING_VERSION_TEXT_H_

#include <string>

#include "run/command_line.h"

namespace kva2zeb {

inline std::string pinned_version_text(const std::string& program) {
  return program + " " + kProgramVersion +
         "\nMIT License. Copyright (c) 2026 the kva2zeb authors.\n";
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_VERSION_TEXT_H_
