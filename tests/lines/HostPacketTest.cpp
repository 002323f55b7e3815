/*
 * Checks the packets the test peer builds: a leading 1, the constructor's number, the fields in
 * call order and a closing 13.
 */
#include "tests/peer/HostPacket.h"

#include <gtest/gtest.h>

namespace kota::testpeer {
namespace {

TEST(HostPacket, FramesFieldsLowByteFirst) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(HostPacket(1).Bytes(), Bytes({1, 1, 13}));
  // 320 is 0x0140, sent as 40 01; -2 goes out as FE FF.
  EXPECT_EQ(HostPacket(7).Word(320).Word(-2).Word(65535).Bytes(),
            Bytes({1, 7, 0x40, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 13}));
  EXPECT_EQ(HostPacket(32).Long(0x12345678).Long(-1).Bytes(),
            Bytes({1, 32, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 13}));
  EXPECT_EQ(HostPacket(3).Byte(14).Text("Hi\xB0").Bytes(), Bytes({1, 3, 14, 'H', 'i', 0xB0, 13}));
}

}  // namespace
}  // namespace kota::testpeer
