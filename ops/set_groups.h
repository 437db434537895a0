#pragma once

#include <optional>

#include "link/servo_usb.h"
#include "ops/op_result.h"
#include "table/servo_table.h"

namespace quandor {

// The program page's SET buttons: each sends its group of fields from the
// image, one write at a time, and stops at the first failed write.
enum class SetGroup {
    Power,     // Torque, Punch
    Epa,       // MaxPulse, MinPulse, CenterPulse, MinAngle, MaxAngle, FailSafeAngle
    Gains,     // PGainA, PGainB, AccOrD, DccOrI, Ra: all five under either labelling
    Overload,  // OverloadTime, ReloadTime
};

// The group whose SET button sends a field, if any.
std::optional<SetGroup> GroupOf(std::uint8_t address);

OpResult SendGroup(CServoUsb& link, const ServoTable& table, SetGroup group);

}  // namespace quandor
