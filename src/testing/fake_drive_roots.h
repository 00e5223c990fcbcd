// The drives of a fake tree, for tests of the drives and what is above them.
#ifndef KVA2ZEB_TESTING_FAKE_DRIVE_ROOTS_H_
#define KVA2ZEB_TESTING_FAKE_DRIVE_ROOTS_H_

#include "drives/drive_roots.h"

namespace kva2zeb {

// C: at /c, and no other.
inline DriveRoots fake_drive_c() {
  DriveRoots roots;
  roots[DriveLetter('C')].path = "/c";
  return roots;
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_TESTING_FAKE_DRIVE_ROOTS_H_
