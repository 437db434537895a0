/*
 * Puts a servo's error byte into words by joining the names of its set bits in table order, then
 * adding one hexadecimal entry for whatever the table lacks.
 */
#include "link/servo_status.h"

#include <cstdio>

namespace quandor {

std::string DescribeServoError(std::uint8_t error) {
    static constexpr struct {
        std::uint8_t bit;
        const char* name;
    } kNames[] = {
        {kErrorVoltage, "input voltage error"},   {kErrorAngleLimit, "angle limit error"},
        {kErrorOverheat, "overheating error"},    {kErrorRange, "range error"},
        {kErrorChecksum, "checksum error"},       {kErrorOverload, "overload error"},
        {kErrorInstruction, "instruction error"},
    };
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " and ") + part; };
    // Collects the table's bits, 0x7F in all, so only 0x80 can be left over: 0x88 gives "range
    // error and error bit 0x80".
    std::uint8_t named = 0;
    for (const auto& [bit, name] : kNames) {
        named |= bit;
        if (error & bit) add(name);
    }
    if (const std::uint8_t rest = error & static_cast<std::uint8_t>(~named)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "error bit 0x%02X", rest);
        add(buffer);
    }
    return text;
}

}  // namespace quandor
