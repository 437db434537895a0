#pragma once

#include <cstddef>
#include <cstdint>

#include "firmware/firmware_image.h"

namespace quandor::testing {

// A firmware image of whole blocks whose bytes differ from block to block,
// so that a block sent in the wrong place shows in the servo's copy.
inline FirmwareImage BlockImage(int blocks) {
    FirmwareImage image;
    image.length = static_cast<std::uint16_t>(blocks * 64);
    for (std::size_t i = 0; i < image.length; ++i) image.data[i] = static_cast<std::uint8_t>(i * 7);
    image.CountBlocks();
    return image;
}

inline FirmwareImage ThreeBlockImage() {
    return BlockImage(3);
}

}  // namespace quandor::testing
