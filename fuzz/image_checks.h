#pragma once

#include "firmware/firmware_image.h"
#include "firmware/upgrade_block.h"
#include "fuzz_check.h"

namespace quandor::fuzz {

// What every loaded image promises the upgrade: a length within the image,
// the blocks that cover it, each of which builds from the image's own
// bytes, and nothing past the last one.
inline void CheckImage(const FirmwareImage& image) {
    FUZZ_CHECK(image.length > 0 && image.length <= kImageCapacity);
    FUZZ_CHECK(image.blockCount == (image.length + kBlockDataSize - 1) / kBlockDataSize);
    FUZZ_CHECK(image.blockCount >= 1 && image.blockCount <= kMaxBlocks);
    for (std::size_t i = image.length; i < kImageCapacity; ++i) FUZZ_CHECK(image.data[i] == 0xFF);
    UpgradeBlock block;
    for (int n = 1; n <= image.blockCount; ++n) {
        FUZZ_CHECK(BuildUpgradeBlock(image, n, block));
        FUZZ_CHECK(block[0] == n && block[1] == 255 - n && block[2] == image.fileType);
        FUZZ_CHECK(block[69] == (n == image.blockCount ? kMarkerLast : kMarkerMore));
        for (std::size_t i = 0; i < kBlockDataSize; ++i)
            FUZZ_CHECK(block[3 + i] == image.data[(n - 1) * kBlockDataSize + i]);
        const std::uint16_t crc = BlockCrc(block);
        FUZZ_CHECK(block[67] == crc >> 8 && block[68] == (crc & 0xFF));
    }
    FUZZ_CHECK(!BuildUpgradeBlock(image, image.blockCount + 1, block));
    FUZZ_CHECK(!BuildUpgradeBlock(image, 0, block));
}

}  // namespace quandor::fuzz
