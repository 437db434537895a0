/*
 * Checks Crc16Xmodem on the nine digits customary for CRC check values, and on no bytes at all,
 * which must give zero.
 */
#include "firmware/crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quandor {
namespace {

std::uint16_t CrcOf(std::string_view text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return Crc16Xmodem(bytes);
}

TEST(Crc16Xmodem, MatchesTheCheckValues) {
    EXPECT_EQ(CrcOf("123456789"), 0x31C3);
    EXPECT_EQ(CrcOf(""), 0x0000);
}

}  // namespace
}  // namespace quandor
