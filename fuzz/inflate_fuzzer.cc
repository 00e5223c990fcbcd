// Any bytes, as a compressed cluster: both decoders end in the data or in a
// reason, never writing past the buffer they are given, and data that
// decodes decodes the same into a buffer that it fills exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/inflate.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

using Inflate = bool (*)(const std::uint8_t*, std::size_t, std::uint8_t*,
                         std::size_t, std::size_t*, std::string*);

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kUnwritten = 0xA5;

void run(Inflate inflate, const std::uint8_t* in, std::size_t size,
         std::size_t out_size) {
  std::vector<std::uint8_t> out(out_size + kGuard, kUnwritten);
  std::size_t written = 0;
  std::string why;
  const bool ok = inflate(in, size, out.data(), out_size, &written, &why);
  check(written <= out_size);
  check(ok || !why.empty());
  for (std::size_t i = out_size; i < out.size(); ++i) {
    check(out[i] == kUnwritten);
  }
  if (!ok) return;
  std::vector<std::uint8_t> exact(written + kGuard, kUnwritten);
  std::size_t again = 0;
  check(inflate(in, size, exact.data(), written, &again, &why));
  check(again == written);
  for (std::size_t i = 0; i < written; ++i) check(exact[i] == out[i]);
  for (std::size_t i = written; i < exact.size(); ++i) {
    check(exact[i] == kUnwritten);
  }
}

}  // namespace

// The first two bytes give the size of the buffer, up to 64 KiB, the size
// of a streamOptimized grain and of most qcow2 clusters; the rest is the
// stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const std::size_t out_size = data[0] | (std::size_t{data[1]} << 8);
  run(kva2zeb::inflate_raw, data + 2, size - 2, out_size);
  run(kva2zeb::inflate_zlib, data + 2, size - 2, out_size);
  return 0;
}
