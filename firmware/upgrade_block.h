#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "firmware/firmware_image.h"

namespace quandor {

// One block as the bootloader takes it:
//   0  block number n, from 1     1  255 - n     2  file type
//   3..66  image bytes (n - 1) * 64 ..
//   67, 68 CRC, high byte first   69 marker
constexpr std::size_t kUpgradeBlockSize = 70;
using UpgradeBlock = std::array<std::uint8_t, kUpgradeBlockSize>;

enum : std::uint8_t {
    kMarkerMore = 6,  // another block follows
    kMarkerLast = 4,
};

// CRC-16/XMODEM over bytes 0 to 63 of the block. The last three data bytes
// are not covered: the bootloader checks exactly this range, so covering
// more would make it refuse every block.
std::uint16_t BlockCrc(std::span<const std::uint8_t, kUpgradeBlockSize> block);

// Builds block n (1..blockCount) with the given marker and type byte. False,
// building nothing, for any other n.
bool BuildBlock(const FirmwareImage& image, int n, std::uint8_t marker, std::uint8_t type,
                UpgradeBlock& block);

// Block n exactly as the upgrade sends it: the image's type, and the last
// block's marker on the last one.
bool BuildUpgradeBlock(const FirmwareImage& image, int n, UpgradeBlock& block);

}  // namespace quandor
