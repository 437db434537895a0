/*
 * Lays out one numbered block of the image for the bootloader, with BuildUpgradeBlock choosing the
 * marker and type that BuildBlock writes.
 */
#include "firmware/upgrade_block.h"

#include <algorithm>

#include "firmware/crc16.h"

namespace quandor {

std::uint16_t BlockCrc(std::span<const std::uint8_t, kUpgradeBlockSize> block) {
    return Crc16Xmodem(block.first<boot_block::kCrcCovered>());
}

bool BuildBlock(const FirmwareImage& image, int n, std::uint8_t marker, std::uint8_t type,
                UpgradeBlock& block) {
    if (n < 1 || n > image.blockCount) return false;
    block[boot_block::kNumber] = static_cast<std::uint8_t>(n);
    // Block 1 carries 254 here; number and complement add up to 255.
    block[boot_block::kNumberComplement] = static_cast<std::uint8_t>(255 - n);
    block[boot_block::kFileType] = type;
    // Blocks count from 1, so block 3 starts at 2 * kBlockDataSize.
    const auto from = image.data.begin() + static_cast<std::ptrdiff_t>((n - 1) * kBlockDataSize);
    std::copy_n(from, kBlockDataSize, block.begin() + boot_block::kData);
    // Number, complement, type and data must be in place before this sum, which is stored high
    // byte first.
    const std::uint16_t crc = BlockCrc(block);
    block[boot_block::kCrc] = static_cast<std::uint8_t>(crc >> 8);
    block[boot_block::kCrc + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    block[boot_block::kMarker] = marker;
    return true;
}

bool BuildUpgradeBlock(const FirmwareImage& image, int n, UpgradeBlock& block) {
    const std::uint8_t marker = n == image.blockCount ? kMarkerLast : kMarkerMore;
    return BuildBlock(image, n, marker, image.fileType, block);
}

}  // namespace quandor
