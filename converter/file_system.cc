/*
 * Gathers a file's bytes through an 8192-byte buffer, asking only for what limit still allows: a
 * limit of 10000 takes 8192, then at most 1808.
 */
#include "file_system.h"

#include <algorithm>

namespace kva2zeb {

bool read_up_to(InputFile* file, std::size_t limit, std::string* data,
                std::string* err) {
  data->clear();
  char buffer[8192];
  while (data->size() < limit) {
    std::size_t got = 0;
    const std::size_t want = std::min(sizeof buffer, limit - data->size());
    if (!file->read(buffer, want, &got, err)) return false;
    if (got == 0) break;
    data->append(buffer, got);
  }
  return true;
}

}  // namespace kva2zeb
