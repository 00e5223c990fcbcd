/*
 * Checks the byte-order helpers by writing values and comparing the single bytes as well as the
 * value read back, because a writer and a reader that both had the order wrong would still agree
 * with each other.
 */
#include "dos/le_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kva2zeb {
namespace {

TEST(LittleEndian16, RoundTrips) {
  for (std::uint16_t value :
       std::initializer_list<std::uint16_t>{0x0000, 0x0003, 0x1234, 0xffff}) {
    std::uint8_t bytes[2];
    put_le16(value, bytes);
    EXPECT_EQ(bytes[0], value & 0xff) << value;
    EXPECT_EQ(bytes[1], value >> 8) << value;
    EXPECT_EQ(get_le16(bytes), value);
  }
}

TEST(LittleEndian32, LowByteFirst) {
  using Bytes = std::vector<std::uint8_t>;
  std::uint8_t bytes[4];
  put_le32(0x12345678, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(get_le32(bytes), 0x12345678u);
  // With the top bit set, a sign that spread during the shifts would show.
  put_le32(0x80000001, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x01, 0x00, 0x00, 0x80}));
  EXPECT_EQ(get_le32(bytes), 0x80000001u);
}

TEST(BigEndian32, ReadsTheHighByteFirst) {
  const std::uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(get_be32(bytes), 0x12345678u);
  // The same four bytes read the other way round give the reversed value.
  EXPECT_EQ(get_le32(bytes), 0x78563412u);
}

TEST(BigEndian, WritesAndReadsTheHighByteFirst) {
  using Bytes = std::vector<std::uint8_t>;
  // Two 32-bit writes side by side form the 64-bit value, the high half first.
  std::uint8_t bytes[8];
  put_be32(0x80000001, bytes);
  put_be32(0x12345678, bytes + 4);
  EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(get_be64(bytes), 0x8000000112345678u);
}

TEST(PowerOfTwo, OnlyOneBitSet) {
  for (std::uint32_t value : {1u, 2u, 512u, 0x80000000u}) {
    EXPECT_TRUE(is_power_of_two(value)) << value;
  }
  // Zero, two numbers one above a power of two, and all bits set.
  for (std::uint32_t value : {0u, 3u, 513u, 0xffffffffu}) {
    EXPECT_FALSE(is_power_of_two(value)) << value;
  }
}

}  // namespace
}  // namespace kva2zeb
