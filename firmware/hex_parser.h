#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "firmware/firmware_image.h"

namespace quandor {

// Reads an Intel HEX file line by line into an image. The servo's flash
// starts at 0x8000, so addresses from there on map to position 0; lower
// addresses are taken as positions themselves.
class HexParser {
public:
    explicit HexParser(FirmwareImage& image) : image_(image) {}

    // Checks one line (without its line end) and stores its data. False on a
    // format error, with the reason in Error(); the image may then hold part
    // of the line.
    bool ParseHexLine(std::string_view line);

    // Whether the end-of-file record was seen: a file without it was cut short.
    bool SawEnd() const { return sawEnd_; }
    const std::string& Error() const { return error_; }

    // The longest line a valid record can have: 255 data bytes.
    static constexpr std::size_t kMaxLineLength = 11 + 2 * 255;

private:
    bool Fail(std::string reason);
    bool StoreData(std::uint16_t address, std::span<const std::uint8_t> bytes);

    FirmwareImage& image_;
    std::uint32_t upperAddress_ = 0;  // from the last extended address record
    bool sawEnd_ = false;
    std::string error_;
};

}  // namespace quandor
