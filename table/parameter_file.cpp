/*
 * Converts the settings part of a ServoTable to a 50-byte file image and back, and decides whether
 * such a file may enter the table. Saving encodes the table and hands the bytes to SaveAtomically.
 * Opening reads the file, compares firmware families, decodes the writable addresses and
 * normalises the result. ImplausibleFields judges raw bytes on a table of its own, so it needs no
 * servo image. Nothing is kept between calls, and a failed read or family check leaves the
 * caller's table untouched.
 */
#include "table/parameter_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "common/atomic_save.h"
#include "common/counted.h"
#include "common/read_file.h"
#include "common/utf8_path.h"
#include "table/settings_fields.h"
#include "table/show_table.h"

namespace quandor {

namespace {

constexpr const char* kCannotOpen = "Cannot open file";
constexpr const char* kVersionError = "Firmware Version error";

// True at the low address of a 2-byte field whose second byte still lies inside the file. The
// second address of a word has no row of its own, so it counts as a plain byte.
bool IsWordStart(std::size_t address) {
    const FieldRow* row = FindField(static_cast<std::uint8_t>(address));
    return row && row->width == 2 && address + 1 < kParameterFileSize;
}

FileResult Problem(FileProblem problem, std::string message) {
    FileResult result;
    result.problem = problem;
    result.message = std::move(message);
    return result;
}

}  // namespace

ParameterBytes EncodeSettings(const ServoTable& table) {
    ParameterBytes bytes{};
    for (std::size_t a = 0; a < kParameterFileSize; ++a) {
        if (IsWordStart(a)) {
            // Going through the unsigned type keeps the sign bit from spreading in the shift: -200
            // is 0xFF38 and is stored as 0x38, 0xFF.
            const auto word = static_cast<std::uint16_t>(table.Get16(static_cast<std::uint8_t>(a)));
            bytes[a] = static_cast<std::uint8_t>(word & 0xFF);
            bytes[a + 1] = static_cast<std::uint8_t>(word >> 8);
            ++a;
        } else {
            bytes[a] = table[a];
        }
    }
    return bytes;
}

void DecodeSettings(const ParameterBytes& bytes, ServoTable& table, Block block) {
    // The block must end within the 50 bytes, since indexing is unchecked; the writable block ends
    // exactly there, 6 + 44 = 50.
    const std::size_t end = std::size_t{block.address} + block.count;
    for (std::size_t a = block.address; a < end; ++a) {
        // A word cut off by the end of the block is copied as a single byte, so nothing past the
        // block is written.
        if (IsWordStart(a) && a + 1 < end) {
            // Bytes 0x13, 0x14 at addresses 19 and 20 give 0x1413, a torque of 5139.
            const auto word = static_cast<std::uint16_t>(bytes[a] | (bytes[a + 1] << 8));
            table.Set16(static_cast<std::uint8_t>(a), static_cast<std::int16_t>(word));
            ++a;
        } else {
            table[a] = bytes[a];
        }
    }
}

bool SameFamily(std::uint8_t fileVersion, std::uint8_t servoVersion) {
    const int family = VersionFamily(fileVersion);
    return family != 0 && family == VersionFamily(servoVersion);
}

ReadFileResult ReadParameterFile(const std::filesystem::path& path) {
    ReadFileResult result;
    // Never a FIFO, a device or a file of gigabytes: OPEN must not hang the
    // page, nor read what no parameter file holds.
    const FileRead file = ReadRegularFile(path, kMaxParameterFileBytes, "a parameter file");
    if (file.missing || !file.Ok()) {
        result.problem = FileProblem::CannotOpen;
        result.message = kCannotOpen;
        result.detail = file.missing
                            ? std::make_error_code(std::errc::no_such_file_or_directory).message()
                            : file.why;
        return result;
    }
    // Bytes after the first 50 are ignored. After a short read the rest of the array stays zero,
    // so callers must check Ok() before using it.
    const std::size_t got = std::min(file.text.size(), kParameterFileSize);
    std::copy_n(file.text.begin(), got, result.bytes.begin());
    if (got < kParameterFileSize) {
        result.problem = FileProblem::TooShort;
        result.message = "The file holds " + Counted(static_cast<long long>(got), "byte") +
                         "; a parameter file has " + std::to_string(kParameterFileSize) + ".";
    }
    return result;
}

std::vector<std::string> ImplausibleFields(const ParameterBytes& bytes) {
    std::vector<std::string> reasons;
    const std::uint8_t version = bytes[reg::FirmwareVersion];
    if (version < kMinFirmwareVersion || VersionFamily(version) == 0) {
        char text[64];
        std::snprintf(text, sizeof text, "firmware 0x%02X is no version a servo runs", version);
        reasons.emplace_back(text);
        // Without a version no field's range is known.
        return reasons;
    }
    // A scratch table, filled from address 0 so that it holds the file's version too.
    ServoTable table;
    DecodeSettings(bytes, table, kSettingsBlock);
    for (const FieldRow& row : FieldRows()) {
        if (!InSettingsBlock(row)) continue;
        // The slider range comes first because it depends on the version: a MaxPulse of 2100 fits
        // version 0x14 (500..2500) but not 0x15 (300..900). Fields with neither range are not
        // judged.
        std::optional<Range> range = SliderRange(row.address, version);
        if (!range) range = EditRange(row.address);
        if (!range) continue;
        const int value = FieldValue(table, row);
        if (value >= range->min && value <= range->max) continue;
        reasons.push_back(std::string(row.name) + " " + std::to_string(value) + " is outside " +
                          std::to_string(range->min) + ".." + std::to_string(range->max));
    }
    return reasons;
}

FileResult SaveParameterFile(const std::filesystem::path& path, const ServoTable& table,
                             SaveMode mode) {
    const ParameterBytes bytes = EncodeSettings(table);
    const SaveResult saved = SaveAtomically(path, bytes, mode);
    if (saved.Ok()) return {};
    // Finding a file there is a problem of its own only when the save had to create a new one;
    // under any other mode the same error is reported as CannotWrite.
    if (mode == SaveMode::CreateNew && saved.error == std::errc::file_exists)
        return Problem(FileProblem::Exists, Utf8FromPath(path) + " exists already.");
    return Problem(FileProblem::CannotWrite, "An error occurred while writing " +
                                                 Utf8FromPath(path) + ": " + saved.Reason() + ".");
}

SettingsLoadResult LoadSettings(const ParameterBytes& bytes, ServoTable& table) {
    SettingsLoadResult result;
    // This must come before the decode, which overwrites the image. Family 1 spans both pulse
    // schemes (0x14 absolute, 0x15 relative), so matching families do not mean that the end points
    // fit.
    if (!SameFamily(bytes[reg::FirmwareVersion], table[reg::FirmwareVersion])) {
        result.problem = FileProblem::WrongFamily;
        result.message = kVersionError;
        return result;
    }
    DecodeSettings(bytes, table, kWritableBlock);
    // Copied after the decode and before the normalising, so the comparison shows what the rules
    // changed and not how the file differs from the servo's former settings.
    const ServoTable asInFile = table;
    result.log = NormaliseForShow(table);
    result.adjusted = CompareSettings(asInFile, table, kWritableBlock);
    return result;
}

SettingsLoadResult OpenParameterFile(const std::filesystem::path& path, ServoTable& table) {
    const ReadFileResult read = ReadParameterFile(path);
    if (!read.Ok()) {
        SettingsLoadResult result;
        // Copies just the shared base part, problem and texts included; adjusted stays empty
        // because nothing was loaded.
        static_cast<FileResult&>(result) = read;
        return result;
    }
    return LoadSettings(read.bytes, table);
}

LogEntries ResetSettings(ServoTable& table) {
    ResetDefaults(table);
    return NormaliseForShow(table);
}

}  // namespace quandor
