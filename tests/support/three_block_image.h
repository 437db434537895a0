#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/firmware_image.h"

namespace quandor::testing {

// A firmware image of three blocks whose bytes differ from block to block,
// so that a block sent in the wrong place shows in the servo's copy.
inline FirmwareImage ThreeBlockImage() {
    FirmwareImage image;
    image.length = 3 * 64;
    for (std::size_t i = 0; i < image.length; ++i) image.data[i] = static_cast<std::uint8_t>(i * 7);
    image.CountBlocks();
    return image;
}

}  // namespace quandor::testing
