#include "firmware/hex_parser.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace quandor {

namespace {

enum RecordType : std::uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kSegmentAddress = 0x02,       // upper address = value * 16
    kStartSegmentAddress = 0x03,  // where the CPU starts; nothing to store
    kLinearAddress = 0x04,        // upper address = value * 65536
    kStartLinearAddress = 0x05,
};

// The servo's flash is mapped from this address on.
constexpr std::uint32_t kFlashBase = 0x8000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two digits already known to be hexadecimal.
std::uint8_t ByteAt(std::string_view digits, std::size_t i) {
    return static_cast<std::uint8_t>(HexDigit(digits[i]) * 16 + HexDigit(digits[i + 1]));
}

}  // namespace

bool HexParser::Fail(std::string reason) {
    error_ = std::move(reason);
    return false;
}

bool HexParser::ParseHexLine(std::string_view line) {
    if (line.empty()) return Fail("empty line");
    if (line[0] != ':') return Fail("the line does not start with ':'");
    const std::string_view digits = line.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return HexDigit(c) >= 0; }))
        return Fail("a character that is not a hexadecimal digit");
    // Byte count, address (2), type and checksum at least; the count must
    // match the line exactly, so nothing is ever read past its end.
    if (digits.size() < 10 || digits.size() % 2 != 0)
        return Fail("the line is too short or has an odd number of digits");

    std::vector<std::uint8_t> bytes(digits.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = ByteAt(digits, 2 * i);
    const std::size_t count = bytes[0];
    if (bytes.size() != count + 5) return Fail("the byte count does not match the line's length");
    const auto address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    const std::uint8_t type = bytes[3];

    // The end record only marks the end: nothing in it is used, so its
    // checksum is not tested.
    if (type == kEndOfFile) {
        sawEnd_ = true;
        return true;
    }

    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return Fail("checksum mismatch");

    const std::span<const std::uint8_t> payload(bytes.data() + 4, count);
    switch (type) {
        case kData:
            if (count == 0) return Fail("a data record without data");
            return StoreData(address, payload);
        case kSegmentAddress:
        case kLinearAddress: {
            if (count != 2) return Fail("an extended address record must carry 2 bytes");
            const std::uint32_t value = static_cast<std::uint32_t>(payload[0] << 8 | payload[1]);
            upperAddress_ = type == kSegmentAddress ? value * 16 : value << 16;
            return true;
        }
        case kStartSegmentAddress:
        case kStartLinearAddress:
            if (count != 4) return Fail("a start address record must carry 4 bytes");
            return true;
        default:
            return Fail("unknown record type " + std::to_string(type));
    }
}

bool HexParser::StoreData(std::uint16_t address, std::span<const std::uint8_t> bytes) {
    std::uint32_t position = upperAddress_ + address;
    if (position >= kFlashBase) position -= kFlashBase;
    if (position + bytes.size() > kImageCapacity)
        return Fail("data outside the " + std::to_string(kImageCapacity) + "-byte image");
    std::copy(bytes.begin(), bytes.end(), image_.data.begin() + position);
    const auto end = static_cast<std::uint16_t>(position + bytes.size());
    image_.length = std::max(image_.length, end);
    return true;
}

}  // namespace quandor
