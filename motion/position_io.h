#pragma once

#include <cstdint>

#include "link/servo_usb.h"
#include "table/servo_table.h"

namespace quandor {

// The position page's exchanges with the servo. Each goes to the servo ID the
// image holds and keeps what it reads or writes in the image, in host order.

// Stores the torque switch into the image, then writes it.
LinkResult SetTorque(CServoUsb& link, ServoTable& table, bool on);

// Stores the goal into the image whatever the outcome, then sends a copy in
// the servo's byte order.
LinkResult WriteGoal(CServoUsb& link, ServoTable& table, std::int16_t goal);

// Reads the two angle limits, one exchange each, into the image, stopping
// at the first that fails.
LinkResult ReadAngleLimits(CServoUsb& link, ServoTable& table);

// Reads position, speed and torque in one 6-byte exchange into the image.
LinkResult ReadLiveStatus(CServoUsb& link, ServoTable& table);

struct LiveStatus {
    std::int16_t position = 0;
    std::int16_t speed = 0;
    std::int16_t torque = 0;
};
LiveStatus StatusOf(const ServoTable& table);

struct AngleLimits {
    std::int16_t minimum = 0;
    std::int16_t maximum = 0;
};
AngleLimits LimitsOf(const ServoTable& table);

}  // namespace quandor
