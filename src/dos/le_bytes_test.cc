#include "dos/le_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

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

}  // namespace
}  // namespace kva2zeb
