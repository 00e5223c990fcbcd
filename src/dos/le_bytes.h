// Little- and big-endian integers at byte offsets of an on-disk structure,
// and the check that its sizes are powers of two.
#ifndef KVA2ZEB_DOS_LE_BYTES_H_
#define KVA2ZEB_DOS_LE_BYTES_H_

#include <cstddef>
#include <cstdint>

namespace kva2zeb {

// The bytes 34 12 give 0x1234. The caller sees to it that two bytes can be read.
inline std::uint16_t get_le16(const std::uint8_t* in) {
  return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

// Each byte is widened before its shift, as a byte of 0x80 or more, shifted by 24 as an int, would
// reach the sign bit.
inline std::uint32_t get_le32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) |
         static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 |
         static_cast<std::uint32_t>(in[3]) << 24;
}

inline std::uint32_t get_be32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[3]) |
         static_cast<std::uint32_t>(in[2]) << 8 |
         static_cast<std::uint32_t>(in[1]) << 16 |
         static_cast<std::uint32_t>(in[0]) << 24;
}

// The high half lies at in + 4, and is widened first because a 32-bit value cannot be shifted by
// 32.
inline std::uint64_t get_le64(const std::uint8_t* in) {
  return static_cast<std::uint64_t>(get_le32(in + 4)) << 32 | get_le32(in);
}

inline std::uint64_t get_be64(const std::uint8_t* in) {
  return static_cast<std::uint64_t>(get_be32(in)) << 32 | get_be32(in + 4);
}

// Taking 1 away flips the lowest set bit and those below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
// would pass that test, so it is ruled out first.
inline bool is_power_of_two(std::uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

inline void put_le16(std::uint16_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value & 0xff);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_le32(std::uint32_t value, std::uint8_t* out) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * i) & 0xff);
  }
}

// The shifts run 24, 16, 8, 0, so the highest byte comes first.
inline void put_be32(std::uint32_t value, std::uint8_t* out) {
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)) & 0xff);
  }
}

inline void put_be64(std::uint64_t value, std::uint8_t* out) {
  put_be32(static_cast<std::uint32_t>(value >> 32), out);
  put_be32(static_cast<std::uint32_t>(value), out + 4);
}

}  // namespace kva2zeb

#endif  // KVA2ZEB_DOS_LE_BYTES_H_
