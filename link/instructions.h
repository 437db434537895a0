#pragma once

#include <cstdint>

namespace quandor {

// Servo bus instruction codes. 1..3 reach the servo, 7..13 are taken by the
// adapter itself on the broadcast ID. 4..6 are not used.
enum : std::uint8_t {
    INST_PING = 1,
    INST_READ = 2,
    INST_WRITE = 3,
    INST_PULSE_MODE = 7,
    INST_PULSE_SET = 8,
    INST_PULSE_ON = 9,
    INST_PULSE_OFF = 10,
    INST_BUS_MODE = 11,
    INST_BOOT_DATA = 12,
    INST_BOOT_ENTER = 13,
};

constexpr std::uint8_t BROADCAST_ID = 254;

// Setting codes, the first parameter of INST_PULSE_SET.
enum : std::uint8_t {
    PULSE_WIDTH = 0,   // 2 bytes, low byte first, microseconds
    PULSE_PERIOD = 2,  // 2 bytes, low byte first, microseconds
    PULSE_ADJUST = 4,  // 1 byte
};

// The bootloader listens on ID 1 once the boot command has started it.
constexpr std::uint8_t kBootloaderId = 1;

}  // namespace quandor
