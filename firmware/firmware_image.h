#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "firmware/boot_protocol.h"

namespace quandor {

constexpr std::size_t kImageCapacity = 6144;
constexpr int kMaxBlocks = static_cast<int>(kImageCapacity / kBlockDataSize);

// Sent in every block so that the bootloader knows where the image came from.
enum : std::uint8_t {
    kFileTypeHex = 0,
    kFileTypeBin = 1,
};

// A firmware image as the upgrade sends it: position 0 is the first byte sent.
// Bytes no file record wrote stay 0xFF, as in erased flash.
struct FirmwareImage {
    FirmwareImage() { data.fill(0xFF); }

    std::uint16_t length = 0;  // highest position written, plus one
    std::array<std::uint8_t, kImageCapacity> data;
    std::uint8_t blockCount = 0;
    std::uint8_t fileType = kFileTypeHex;

    // blockCount from length: whole blocks, the last one padded.
    void CountBlocks();
};

}  // namespace quandor
