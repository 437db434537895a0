/*
 * Builds servo bus packets in memory and renders bytes as hex text; nothing is sent or kept here.
 */
#include "link/packet.h"

#include <cstdio>

namespace quandor {

std::uint8_t PacketChecksum(std::span<const std::uint8_t> idToLastParam) {
    unsigned sum = 0;
    for (std::uint8_t b : idToLastParam) sum += b;
    // Only the low byte counts: 01 02 01 sums to 4, giving FB.
    return static_cast<std::uint8_t>(~sum & 0xFF);
}

std::vector<std::uint8_t> BuildPacket(std::uint8_t id, std::uint8_t instr,
                                      std::span<const std::uint8_t> params) {
    std::vector<std::uint8_t> p;
    p.reserve(params.size() + 6);
    p.push_back(0xFF);
    p.push_back(0xFF);
    p.push_back(id);
    // Counts the instruction and checksum besides the parameters, so kMaxParams gives 124.
    p.push_back(static_cast<std::uint8_t>(params.size() + 2));
    p.push_back(instr);
    p.insert(p.end(), params.begin(), params.end());
    // Skips both FF header bytes, which the checksum excludes.
    p.push_back(PacketChecksum(std::span(p).subspan(2)));
    return p;
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string s;
    s.reserve(bytes.size() * 3);
    // Space, two digits, terminator.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

}  // namespace quandor
