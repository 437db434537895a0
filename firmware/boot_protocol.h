#pragma once

#include <cstddef>
#include <cstdint>

namespace quandor {

// How the servo's bootloader takes an image: what the upgrade sends and what
// the simulated bootloader checks, so the two cannot drift apart.

// The one byte that starts a transfer.
constexpr std::uint8_t kBootStartByte = 1;

// The bootloader's answers: the block (or the start byte) was taken, or it
// wants the block sent again.
constexpr std::uint8_t kBootAck = 6;
constexpr std::uint8_t kBootAgain = 21;

// The image goes out in blocks of 64 bytes, at most 96 of them.
constexpr std::size_t kBlockDataSize = 64;

// One block as the bootloader takes it:
//   0  block number n, from 1     1  255 - n     2  file type
//   3..66  image bytes (n - 1) * 64 ..
//   67, 68 CRC, high byte first   69 marker
namespace boot_block {
constexpr std::size_t kNumber = 0;
constexpr std::size_t kNumberComplement = 1;
constexpr std::size_t kFileType = 2;
constexpr std::size_t kData = 3;
constexpr std::size_t kCrc = kData + kBlockDataSize;  // 67
constexpr std::size_t kMarker = kCrc + 2;             // 69
constexpr std::size_t kSize = kMarker + 1;            // 70
// The CRC covers bytes 0 to 63 only: the bootloader checks exactly this
// range, so covering more would make it refuse every block.
constexpr std::size_t kCrcCovered = 64;
}  // namespace boot_block

// The block's last byte: whether another block follows.
enum : std::uint8_t {
    kMarkerMore = 6,
    kMarkerLast = 4,
};

}  // namespace quandor
