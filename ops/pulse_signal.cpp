/*
 * Sets the adapter's pulse generator one setting at a time; widths and periods are clamped first,
 * and the result carries the value that really went out.
 */
#include "ops/pulse_signal.h"

#include <algorithm>

#include "link/instructions.h"

namespace quandor {

int ClampPulseWidth(int width) {
    return std::clamp(width, kMinPulseWidth, kMaxPulseWidth);
}
int ClampPeriod(int period) {
    return std::clamp(period, kMinPeriod, kMaxPeriod);
}

namespace {
PulseSent SendWord(CServoUsb& link, std::uint8_t setting, int value) {
    // Both callers clamp to 40000 or less, so the cast loses nothing; 1500 (0x05DC) goes out as
    // DC, 05.
    const auto v = static_cast<std::uint16_t>(value);
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(v & 0xFF),
                                  static_cast<std::uint8_t>(v >> 8)};
    return {v, link.PulseSetting(setting, data)};
}
}  // namespace

PulseSent SendPulseWidth(CServoUsb& link, int width) {
    return SendWord(link, PULSE_WIDTH, ClampPulseWidth(width));
}

PulseSent SendPeriod(CServoUsb& link, int period) {
    return SendWord(link, PULSE_PERIOD, ClampPeriod(period));
}

// Not clamped: an adjustment of -10 is passed as 0xF6.
PulseSent SendAdjust(CServoUsb& link, std::uint8_t adjust) {
    return {adjust, link.PulseSetting(PULSE_ADJUST, std::span(&adjust, 1))};
}

LinkResult SetPulseOutput(CServoUsb& link, bool on) {
    return link.AdapterCommand(on ? INST_PULSE_ON : INST_PULSE_OFF);
}

}  // namespace quandor
