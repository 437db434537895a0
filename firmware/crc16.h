#pragma once

#include <cstdint>
#include <span>

namespace quandor {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection, no final
// XOR. The bootloader checks every firmware block with it.
std::uint16_t Crc16Xmodem(std::span<const std::uint8_t> data);

}  // namespace quandor
