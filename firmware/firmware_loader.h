#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>

#include "firmware/firmware_image.h"

namespace quandor {

enum class LoadError {
    None,
    UnknownType,    // neither .hex nor .bin
    CannotOpenHex,  // missing or unreadable
    CannotOpenBin,
    HexFormat,  // a bad line, data outside the image, or no end record
    BinFormat,  // longer than the image
    NoData,     // nothing to flash
};

// What the user is shown; the HEX and BIN wordings differ on purpose, as the
// program has always shown them.
const char* MessageFor(LoadError error);

struct [[nodiscard]] LoadResult {
    LoadError error = LoadError::None;
    std::string detail;   // where and why, for a format error ("line 12: checksum mismatch")
    FirmwareImage image;  // valid only when error is None
    bool Ok() const { return error == LoadError::None; }
};

// A HEX file of the largest image, written one byte to a record, is some
// 92 KB; a file past this is no firmware of ours.
constexpr std::size_t kMaxHexFileBytes = 1 << 20;

// Reads a firmware file by its extension (.hex or .bin, any case). The file
// is only ever opened for reading, and only a regular file within its bound
// is read (a .bin no longer than the image, a .hex up to kMaxHexFileBytes);
// anything else is refused before it is read. On success the image's blocks
// are counted.
LoadResult LoadFirmware(const std::filesystem::path& path);

// The file's contents once opened, read as Intel HEX or as a binary image.
LoadResult ReadHex(std::istream& in);
LoadResult ReadBin(std::istream& in);

}  // namespace quandor
