#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/explanation.h"
#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/op_status.h"
#include "ops/program_servo.h"
#include "table/parameter_file.h"
#include "table/servo_table.h"

namespace quandor {

// The words the windows, quandorctl and the Python module share: each
// outcome explained once, here, and only shown by them.

inline constexpr const char* kUnableToConnect = "Unable to connect program!";
inline constexpr const char* kNoFindServo = "No Find Servo!";
// A write that the read-back does not confirm.
inline constexpr const char* kNotHeld = "The servo does not hold what was written.";
// A servo found nowhere but in its bootloader.
inline constexpr const char* kBootloaderOnly =
    "the servo answers only as its bootloader: its firmware is incomplete, most likely from an "
    "interrupted upgrade";

// A byte as the messages write it: "0x14".
std::string HexByte(std::uint8_t value);

// How a front end names what the user can do next: the same action is a
// command line, a call or a button. Each returns a sentence's end that
// follows "Upgrade it again: " and the like, written so that it works as
// printed.
struct NextSteps {
    // Upgrading with the firmware file ("" when none is known yet), then
    // writing the settings of backup back ("" for none).
    std::function<std::string(const std::string& firmware, const std::string& backup)> flash;
    // Writing the settings of a parameter file to a servo that runs its
    // firmware.
    std::function<std::string(const std::string& file)> writeSettings;
};

// The adapter could not be opened; problem is the transport's reason.
Explanation ExplainOpenFailure(const std::string& problem);

// A failed identification: the page's message, then the servo's version or
// the exchange that failed; a servo that answers only as its bootloader is
// named, with the way to upgrade it.
Explanation ExplainIdentify(const Identification& found, const ServoTable& table,
                            const NextSteps& next);

// No servo found by a broadcast ping (ping, read, write, the position
// monitor, a row of servos): the same words as a failed identification.
Explanation ExplainNoServo(const BusServo& found, const NextSteps& next);

// A failed exchange of a settings operation: message ("Read Servo Fail!")
// with the exchange and why; a servo's refusal names its error bits.
Explanation ExplainExchange(const char* message, const OpStatus& status);

// A parameter file that cannot be used, naming it. With the servo's image
// and the file's bytes a family mismatch names both versions.
Explanation ExplainFileProblem(const FileResult& result, const std::string& path,
                               const ServoTable* servo = nullptr,
                               const ParameterBytes* fileBytes = nullptr);

// A file whose bytes cannot be settings that a servo held (see
// ImplausibleFields), with the reasons.
Explanation ExplainImplausible(const std::string& path, const std::vector<std::string>& reasons);

// Programming a servo from a file, in one explanation; Ok() when it was
// programmed and verified.
Explanation ExplainProgram(const ProgramResult& result, const std::string& file,
                           const ParameterBytes& bytes, const NextSteps& next);

}  // namespace quandor
