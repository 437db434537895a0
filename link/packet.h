#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quandor {

// Every packet, either way, fits in 128 bytes (16 reports); buffers are one
// byte longer so that reading the checksum of a maximal reply stays inside.
constexpr std::size_t kPacketBuffer = 129;
constexpr std::size_t kMaxPacket = 128;
constexpr std::size_t kMaxParams = kMaxPacket - 6;  // 122

// Byte positions in a packet, either way: FF FF ID LEN INSTR|ERROR params... SUM.
namespace offset {
constexpr std::size_t kHeader = 0;  // two bytes of 0xFF
constexpr std::size_t kId = 2;
constexpr std::size_t kLength = 3;  // parameters + 2
constexpr std::size_t kInstruction = 4;
constexpr std::size_t kError = 4;  // a status packet's error byte
constexpr std::size_t kParams = 5;
}  // namespace offset

// Bitwise NOT of the sum of ID, LEN, instruction/error and parameters.
std::uint8_t PacketChecksum(std::span<const std::uint8_t> idToLastParam);

// Frames FF FF id len instr params... checksum. params.size() must be at
// most kMaxParams.
std::vector<std::uint8_t> BuildPacket(std::uint8_t id, std::uint8_t instr,
                                      std::span<const std::uint8_t> params);

// "FF FF 01 02 01 FB": upper-case hexadecimal bytes separated by spaces.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace quandor
