#pragma once

#include <cstdint>

#include "link/servo_usb.h"
#include "ops/op_result.h"
#include "table/servo_table.h"

namespace quandor {

// The settings the program page sends the moment their control changes. Each
// stores the new value into the image first, so after a failed write the
// image (and the control) holds what the servo did not get; the next WRITE
// sends it.

// FailSafe (0 OFF, 1 ON, anything else HOLD): "Fail Safe:ON Set" and the like.
OpResult WriteFailSafe(CServoUsb& link, ServoTable& table, std::uint8_t failSafe);
// Direction (non-zero CW, 0 CCW): "Direction:CW Set" or "Direction:CCW Set".
OpResult WriteDirection(CServoUsb& link, ServoTable& table, std::uint8_t direction);
// Dead band radio index 0..4, sent as its two halves: "DeadBand:n Set".
OpResult WriteDeadBand(CServoUsb& link, ServoTable& table, int index);
// Resolution radio index 0..2 (HIGH, MIDDLE, LOW) stored as 2, 4 or 6.
OpResult WriteResolution(CServoUsb& link, ServoTable& table, int index);

}  // namespace quandor
