#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "firmware/boot_protocol.h"
#include "firmware/firmware_image.h"

namespace quandor {

// One block as the bootloader takes it (the layout is in boot_protocol.h).
constexpr std::size_t kUpgradeBlockSize = boot_block::kSize;
using UpgradeBlock = std::array<std::uint8_t, kUpgradeBlockSize>;

// CRC-16/XMODEM over the bytes the bootloader checks, 0 to 63 of the block.
std::uint16_t BlockCrc(std::span<const std::uint8_t, kUpgradeBlockSize> block);

// Builds block n (1..blockCount) with the given marker and type byte. False,
// building nothing, for any other n.
bool BuildBlock(const FirmwareImage& image, int n, std::uint8_t marker, std::uint8_t type,
                UpgradeBlock& block);

// Block n exactly as the upgrade sends it: the image's type, and the last
// block's marker on the last one.
bool BuildUpgradeBlock(const FirmwareImage& image, int n, UpgradeBlock& block);

}  // namespace quandor
