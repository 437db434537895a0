#pragma once

#include "link/servo_usb.h"
#include "ops/op_status.h"
#include "ops/pulse_signal.h"
#include "table/servo_table.h"

namespace quandor {

// Looks for the servo on the bus and gives it back to pulse control: run on,
// bus goal off, torque on. All three are sent even when one fails: each is
// worth having on its own. The failure returned is the first.
OpStatus GiveServoToPulseControl(CServoUsb& link, ServoTable& table);

// Returns the adapter to the test signal: pulse mode, and when the output is
// on, width, period, adjustment and pulse on, stopping at the first refused
// report.
OpStatus ResumeSignal(CServoUsb& link, const SignalState& signal);

// What the adapter was last set to by the windows: the test signal, the bus,
// or nothing yet. An adapter that powers up again after an unplug knows none
// of it, so the windows keep it as data and set it again.
struct AdapterState {
    enum class Mode { Untouched, Pulse, Bus };
    Mode mode = Mode::Untouched;
    SignalState signal;  // the test signal, also while the bus is in use
};

// Sets the adapter to state: ResumeSignal for the test signal, EnterBusMode
// for the bus, nothing when it was never set.
OpStatus RestoreAdapter(CServoUsb& link, const AdapterState& state);

}  // namespace quandor
