#pragma once

#include "link/servo_usb.h"
#include "ops/op_result.h"
#include "table/servo_table.h"

namespace quandor {

struct [[nodiscard]] ReadSettingsResult : OpResult {
    // The settings block as the servo sent it, words already in host order,
    // before showing normalised anything: what a saved copy of the servo holds.
    ServoTable asRead;
};

// READ: the whole settings block from the servo (ServoId) in one request,
// words into host order, then normalised as showing does. The log holds the
// entries of showing, then "Read All Servo Data"; on a failure the image is
// unchanged and the log holds "Read Servo Fail!".
ReadSettingsResult ReadSettings(CServoUsb& link, ServoTable& table);

// WRITE: stores the operating mode radio index into CycleMode (an index
// outside 0..3, as when no mode button is selected, keeps the mode the image
// holds), then sends addresses 6..49 in one request from a copy in the
// servo's byte order. Addresses 0..5 never go to the servo.
OpResult WriteSettings(CServoUsb& link, ServoTable& table, int modeIndex);

}  // namespace quandor
