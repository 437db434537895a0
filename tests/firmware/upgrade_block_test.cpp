/*
 * Checks the 70-byte block in which an image travels to the bootloader. Byte 0 is the block
 * number, byte 1 its complement, byte 2 the file type; then come 64 data bytes, two CRC bytes and
 * a marker that tells the last block from the others. BuildUpgradeBlock picks the marker from the
 * image's block count, while BuildBlock is given it.
 */
#include "firmware/upgrade_block.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quandor {
namespace {

FirmwareImage Erased(std::uint16_t length) {
    FirmwareImage image;
    image.length = length;
    image.CountBlocks();
    return image;
}

TEST(BuildBlock, FirstBlockOfAnErasedImage) {
    const FirmwareImage image = Erased(3 * 64);
    UpgradeBlock block;
    ASSERT_TRUE(BuildUpgradeBlock(image, 1, block));
    EXPECT_EQ(block[0], 0x01);
    EXPECT_EQ(block[1], 0xFE);
    EXPECT_EQ(block[2], 0x00);
    EXPECT_TRUE(std::all_of(block.begin() + 3, block.begin() + 67,
                            [](std::uint8_t b) { return b == 0xFF; }));
    // The CRC of bytes 0..63 only; one over all 64 data bytes would differ.
    EXPECT_EQ(block[67], 0xAF);
    EXPECT_EQ(block[68], 0x9F);
    EXPECT_EQ(block[69], kMarkerMore);
}

TEST(BuildBlock, MarksTheLastBlock) {
    // 130 bytes need three blocks, the last holding two of them.
    const FirmwareImage three = Erased(130);
    UpgradeBlock block;
    std::vector<int> markers;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(BuildUpgradeBlock(three, n, block));
        markers.push_back(block[69]);
    }
    EXPECT_EQ(markers, (std::vector<int>{6, 6, 4}));
    ASSERT_TRUE(BuildUpgradeBlock(Erased(1), 1, block));
    EXPECT_EQ(block[69], kMarkerLast);
}

TEST(BuildBlock, CarriesTheImageSliceAndType) {
    FirmwareImage image = Erased(100);
    image.fileType = kFileTypeBin;
    for (int i = 0; i < 100; ++i) image.data[i] = static_cast<std::uint8_t>(i);
    UpgradeBlock block;
    ASSERT_TRUE(BuildUpgradeBlock(image, 2, block));
    EXPECT_EQ(block[0], 2);
    // The complement is 255 - 2.
    EXPECT_EQ(block[1], 253);
    EXPECT_EQ(block[2], kFileTypeBin);
    // Block 2 starts at image position 64, so its offset 35 holds position 99, the last one.
    EXPECT_EQ(block[3], 64);
    EXPECT_EQ(block[3 + 35], 99);
    EXPECT_EQ(block[3 + 36], 0xFF) << "padding after the image's end";
}

TEST(BuildBlock, RefusesNumbersOutsideTheImage) {
    const FirmwareImage image = Erased(2 * 64);
    UpgradeBlock block;
    // A fill that no refused call may touch: the caller's block stays whole on failure.
    block.fill(0xEE);
    // Both sides of the range 1 to 2, and 256, which would become 0 in a single byte.
    for (int n : {-1, 0, 3, 256}) {
        EXPECT_FALSE(BuildBlock(image, n, kMarkerMore, 0, block)) << n;
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0xEE; }));
    }
}

TEST(BlockCrc, CoversBytesZeroToSixtyThreeOnly) {
    UpgradeBlock block{};
    const std::uint16_t crc = BlockCrc(block);
    // Bytes 64 to 66 are the last three data bytes, so a change there goes unnoticed by the CRC.
    for (std::size_t i : {64u, 65u, 66u, 67u, 68u, 69u}) {
        UpgradeBlock changed = block;
        changed[i] = 0x5A;
        EXPECT_EQ(BlockCrc(changed), crc) << i;
    }
    UpgradeBlock changed = block;
    // The last byte that the CRC covers.
    changed[63] = 0x5A;
    EXPECT_NE(BlockCrc(changed), crc);
}

}  // namespace
}  // namespace quandor
