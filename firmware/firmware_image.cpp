/*
 * Rounds an image's length up to whole 64-byte blocks: 65 bytes make 2.
 */
#include "firmware/firmware_image.h"

namespace quandor {

void FirmwareImage::CountBlocks() {
    blockCount = static_cast<std::uint8_t>((length + kBlockDataSize - 1) / kBlockDataSize);
}

}  // namespace quandor
