#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/atomic_save.h"
#include "table/servo_table.h"
#include "table/setting_rules.h"
#include "table/settings_diff.h"

namespace quandor {

// A parameter file is the settings block of the image (addresses 0..49) with
// no header, its 16-bit fields low byte first whatever the host or the servo.
constexpr std::size_t kParameterFileSize = kSettingsBlock.count;
using ParameterBytes = std::array<std::uint8_t, kParameterFileSize>;
// A file is read whole only up to this; what is larger is no parameter file.
constexpr std::size_t kMaxParameterFileBytes = 4096;

ParameterBytes EncodeSettings(const ServoTable& table);
// Stores the file's addresses of block into the image, words in host order.
void DecodeSettings(const ParameterBytes& bytes, ServoTable& table, Block block);

// A file can be loaded only into a servo of its own firmware family; a
// version that belongs to no family matches nothing, not even itself.
bool SameFamily(std::uint8_t fileVersion, std::uint8_t servoVersion);

enum class FileProblem {
    None,
    CannotOpen,   // missing, unreadable or not a file
    TooShort,     // fewer than 50 bytes
    WrongFamily,  // "Firmware Version error"
    CannotWrite,  // SAVE could not write or replace the file
    Exists,       // a save that may make only a new file found one there
};

struct [[nodiscard]] FileResult {
    FileProblem problem = FileProblem::None;
    std::string message;  // what the user is shown; "" when all went well
    std::string detail;   // why, where the message does not say it ("it is a FIFO ...")
    LogEntries log;       // what showing the loaded table logged
    bool Ok() const { return problem == FileProblem::None; }
};

struct [[nodiscard]] ReadFileResult : FileResult {
    ParameterBytes bytes{};
};

// Reads a parameter file; the file is only opened for reading. Only a
// regular file of at most kMaxParameterFileBytes is read; anything else is
// CannotOpen with the reason in detail. The first 50 bytes count.
ReadFileResult ReadParameterFile(const std::filesystem::path& path);

// Whether the bytes can be the settings a servo held, judged by what they
// hold rather than by the file's name: a firmware version that a servo runs
// (a family, and V1.2 or above), and each field that has a range within it.
// One reason per field that is not ("firmware 0x6F is no version a servo
// runs", "Torque 5139 is outside 0..1023"); none for a plausible file.
std::vector<std::string> ImplausibleFields(const ParameterBytes& bytes);

// Saves the settings block atomically: a save that fails leaves the old
// file as it was, a link stays a link and the file keeps its permissions.
// With SaveMode::CreateNew a file already there is kept: FileProblem::Exists.
FileResult SaveParameterFile(const std::filesystem::path& path, const ServoTable& table,
                             SaveMode mode = SaveMode::Replace);

// A file loaded into the image: the image then holds what WRITE sends, which
// is not always what the file holds, since showing the table applies the
// page's rules to it.
struct [[nodiscard]] SettingsLoadResult : FileResult {
    // Each field those rules changed: left what the file holds, right what
    // is sent (Punch clamped, end points held to the connected servo's pulse
    // scheme, the dead band re-split, PGainB following PGainA).
    std::vector<FieldDifference> adjusted;
};

// Loads a file's settings into the image of the connected servo: the
// families must match, addresses 6..49 are replaced (0..5 keep describing
// the connected servo) and the table is normalised as showing it does. On a
// refusal the image is unchanged. This is the one place that says what
// writing a file sends.
SettingsLoadResult LoadSettings(const ParameterBytes& bytes, ServoTable& table);
// ReadParameterFile, then LoadSettings.
SettingsLoadResult OpenParameterFile(const std::filesystem::path& path, ServoTable& table);

// The built-in defaults (pulse end points by the connected servo's scheme),
// normalised as showing them does.
LogEntries ResetSettings(ServoTable& table);

}  // namespace quandor
