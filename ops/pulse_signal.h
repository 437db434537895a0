#pragma once

#include <cstdint>

#include "link/servo_usb.h"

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

// A pulse setting as it went out, after the clamp, and whether the adapter
// took it. Adapter commands draw no reply: a refused report is the only
// failure there is to see.
struct [[nodiscard]] PulseSent {
    std::uint16_t value = 0;
    LinkResult link;
    bool Ok() const { return link.Ok(); }
};

// Send one pulse setting, low byte first where it has two.
PulseSent SendPulseWidth(CServoUsb& link, int width);
PulseSent SendPeriod(CServoUsb& link, int period);
PulseSent SendAdjust(CServoUsb& link, std::uint8_t adjust);

// Switches the adapter's pulse output on or off; the settings stay.
LinkResult SetPulseOutput(CServoUsb& link, bool on);

}  // namespace quandor
