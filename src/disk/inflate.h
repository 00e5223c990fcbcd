// Deflate data (RFC 1951) and zlib streams (RFC 1950) decoded into a buffer
// of known size: a compressed qcow2 cluster or a streamOptimized VMDK grain
// decodes to exactly one cluster or grain, so nothing here grows.
#ifndef KVA2ZEB_DISK_INFLATE_H_
#define KVA2ZEB_DISK_INFLATE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace kva2zeb {

// Decodes the raw deflate stream in [in, in + in_size) into out, which
// holds out_size bytes; *written says how many it wrote. A stream that
// ends before out is full leaves the rest as it was; one that would write
// past out_size, that is cut short, or that holds a code or distance that
// cannot be, fails with *why ("a distance reaches before the start", ...).
// Bytes after the final block are ignored (qcow2 pads a cluster's last
// sector).
bool inflate_raw(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out,
                 std::size_t out_size, std::size_t* written, std::string* why);

// The same for a zlib stream: its header (method 8, window up to 32 KiB, no
// preset dictionary) and its Adler-32, checked.
bool inflate_zlib(const std::uint8_t* in, std::size_t in_size,
                  std::uint8_t* out, std::size_t out_size, std::size_t* written,
                  std::string* why);

}  // namespace kva2zeb

#endif  // KVA2ZEB_DISK_INFLATE_H_
