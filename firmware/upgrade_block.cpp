#include "firmware/upgrade_block.h"

#include <algorithm>

#include "link/crc16.h"

namespace quandor {

namespace {
constexpr std::size_t kCrcCovered = 64;
constexpr std::size_t kDataOffset = 3;
constexpr std::size_t kCrcOffset = 67;
constexpr std::size_t kMarkerOffset = 69;
}  // namespace

std::uint16_t BlockCrc(std::span<const std::uint8_t, kUpgradeBlockSize> block) {
    return Crc16Xmodem(block.first<kCrcCovered>());
}

bool BuildBlock(const FirmwareImage& image, int n, std::uint8_t marker, std::uint8_t type,
                UpgradeBlock& block) {
    if (n < 1 || n > image.blockCount) return false;
    block[0] = static_cast<std::uint8_t>(n);
    block[1] = static_cast<std::uint8_t>(255 - n);
    block[2] = type;
    const auto from = image.data.begin() + static_cast<std::ptrdiff_t>((n - 1) * kBlockDataSize);
    std::copy_n(from, kBlockDataSize, block.begin() + kDataOffset);
    const std::uint16_t crc = BlockCrc(block);
    block[kCrcOffset] = static_cast<std::uint8_t>(crc >> 8);
    block[kCrcOffset + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    block[kMarkerOffset] = marker;
    return true;
}

bool BuildUpgradeBlock(const FirmwareImage& image, int n, UpgradeBlock& block) {
    const std::uint8_t marker = n == image.blockCount ? kMarkerLast : kMarkerMore;
    return BuildBlock(image, n, marker, image.fileType, block);
}

}  // namespace quandor
