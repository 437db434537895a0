// Feeds one line at a time to ParseHexLine, after an optional extended
// address record taken from the input's first line, and checks an accepted
// line against the record format and a refused one against the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/hex_parser.h"
#include "fuzz_check.h"

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The record's bytes, or nothing when the line is not digits in pairs.
std::vector<std::uint8_t> Bytes(std::string_view line) {
    std::vector<std::uint8_t> out;
    if (line.empty() || line[0] != ':' || line.size() % 2 == 0) return {};
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
        const int hi = Digit(line[i]), lo = Digit(line[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    quandor::FirmwareImage image;
    quandor::HexParser parser(image);

    // Where an extended address record in the first line moves the data to.
    std::uint32_t upper = 0;
    std::string_view line = input;
    if (const auto newline = input.find('\n'); newline != std::string_view::npos) {
        const std::string_view first = input.substr(0, newline);
        if (parser.ParseHexLine(first)) {
            const std::vector<std::uint8_t> b = Bytes(first);
            const std::uint32_t value = b.size() == 7 ? (b[4] << 8 | b[5]) : 0;
            if (b[3] == 0x02) upper = value * 16;
            if (b[3] == 0x04) upper = value << 16;
        }
        line = input.substr(newline + 1);
    }
    const quandor::FirmwareImage before = image;
    const bool accepted = parser.ParseHexLine(line);

    if (!accepted) {
        FUZZ_CHECK(!parser.Error().empty());
        // Every check comes before the first byte is stored.
        FUZZ_CHECK(image.length == before.length && image.data == before.data);
        return 0;
    }
    const std::vector<std::uint8_t> bytes = Bytes(line);
    FUZZ_CHECK(bytes.size() >= 5 && bytes.size() == bytes[0] + 5u);
    const std::uint8_t type = bytes[3];
    if (type != 0x01) {
        std::uint8_t sum = 0;
        for (const std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
        FUZZ_CHECK(sum == 0);
    }
    FUZZ_CHECK(image.length <= quandor::kImageCapacity);
    if (type == 0x00) {
        // The flash starts at 0x8000, which is position 0 of the image.
        const std::size_t count = bytes[0];
        std::uint32_t at = upper + static_cast<std::uint32_t>(bytes[1] << 8 | bytes[2]);
        if (at >= 0x8000) at -= 0x8000;
        FUZZ_CHECK(count > 0 && at + count <= image.length);
        FUZZ_CHECK(
            std::equal(bytes.begin() + 4, bytes.begin() + 4 + count, image.data.begin() + at));
    } else {
        FUZZ_CHECK(image.length == before.length && image.data == before.data);
    }
    return 0;
}
