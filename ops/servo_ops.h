#pragma once

#include <cstdint>

#include "link/servo_usb.h"
#include "table/servo_table.h"

namespace quandor {

// The test signal as the test page last set it.
struct SignalState {
    std::uint16_t width = 1500;    // microseconds
    std::uint16_t period = 20000;  // microseconds
    std::uint8_t adjust = 0;       // two's complement of the adjustment in microseconds
    bool outputOn = true;          // false while the fail-safe test holds the output off
};

// Clamps of the pulse generator's settings.
constexpr int kMinPulseWidth = 500;
constexpr int kMaxPulseWidth = 2500;
constexpr int kMinPeriod = 4000;
constexpr int kMaxPeriod = 40000;

int ClampPulseWidth(int width);
int ClampPeriod(int period);

// Send one pulse setting (low byte first where it has two). They return the
// value that went out, after the clamp; the send itself is not checked, as
// adapter commands draw no reply.
std::uint16_t SendPulseWidth(CServoUsb& link, int width);
std::uint16_t SendPeriod(CServoUsb& link, int period);
std::uint8_t SendAdjust(CServoUsb& link, std::uint8_t adjust);

// Which page takes the servo.
enum class IdentifyMode {
    Program = 0,   // torque off, run off
    Position = 1,  // torque on, run on, bus goal on, goal from the image
};

enum class IdentifyResult {
    Ok,
    NoServo,      // no answer to the ping, the read or a mode write
    OldFirmware,  // firmware below V1.2: nothing was written
};

// The message the user is shown for a failed identification ("" for Ok).
const char* MessageFor(IdentifyResult result);

// Puts the adapter in bus mode, finds the servo by a ping on the broadcast
// ID, reads addresses 0..2 into the image, checks the firmware version and
// writes the mode registers for the page being entered. The image is updated
// on the way (ServoId, addresses 0..2, each register before it is written).
IdentifyResult IdentifyServo(CServoUsb& link, ServoTable& table, IdentifyMode mode);

// Returns the adapter to the test signal: with reidentify, first looks for
// the servo on the bus and gives it back to pulse control (run on, bus goal
// off, torque on; failures are not reported); then pulse mode, and when the
// output is on, width, period, adjustment and pulse on.
void RestoreOutput(CServoUsb& link, ServoTable& table, const SignalState& signal, bool reidentify);

// Stores a register into the image, then writes it to the servo (words in
// the servo's byte order). 1 or 0, as WriteServo.
int WriteRegister8(CServoUsb& link, ServoTable& table, std::uint8_t address, std::uint8_t value);
int WriteRegister16(CServoUsb& link, ServoTable& table, std::uint8_t address, std::int16_t value);

}  // namespace quandor
