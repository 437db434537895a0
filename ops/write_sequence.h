#pragma once

#include <cstdint>
#include <initializer_list>

#include "link/servo_usb.h"
#include "ops/op_result.h"
#include "table/servo_table.h"

namespace quandor {

// Sends one field of the image to the servo (ServoId), a word as a 2-byte
// copy in the servo's byte order.
LinkResult SendField(CServoUsb& link, const ServoTable& table, std::uint8_t address);

// Sends the fields one write at a time, in the order given, and stops at the
// first write that fails: what went before stays changed in the servo and
// the result holds only "Write Servo Fail!". On success the log is empty for
// the caller to fill.
OpResult WriteSequence(CServoUsb& link, const ServoTable& table,
                       std::initializer_list<std::uint8_t> addresses);

}  // namespace quandor
