#pragma once

#include <cstdint>

#include "link/servo_usb.h"
#include "table/servo_table.h"

namespace quandor {

// Stores a register into the image, then writes it to the servo of the
// image's ID (words in the servo's byte order).
LinkResult WriteRegister8(CServoUsb& link, ServoTable& table, std::uint8_t address,
                          std::uint8_t value);
LinkResult WriteRegister16(CServoUsb& link, ServoTable& table, std::uint8_t address,
                           std::int16_t value);

}  // namespace quandor
