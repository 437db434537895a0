#pragma once

#include "link/servo_usb.h"
#include "ops/op_status.h"
#include "ops/pulse_signal.h"
#include "table/servo_table.h"

namespace quandor {

// Whether RestoreOutput first gives the servo back to pulse control.
enum class Reidentify { No = 0, Yes = 1 };

struct [[nodiscard]] RestoreResult {
    // With Reidentify::Yes: the servo found and its mode registers written,
    // or the step where that stopped. Not a failure of the restore itself:
    // with no servo on the bus the adapter still returns to the signal.
    OpStatus servo;
    // The adapter commands: pulse mode, and with the output on the three
    // settings and pulse on.
    OpStatus output;
};

// Returns the adapter to the test signal: with Reidentify::Yes, first looks
// for the servo on the bus and gives it back to pulse control (run on, bus
// goal off, torque on); then pulse mode, and when the output is on, width,
// period, adjustment and pulse on.
RestoreResult RestoreOutput(CServoUsb& link, ServoTable& table, const SignalState& signal,
                            Reidentify reidentify);

}  // namespace quandor
