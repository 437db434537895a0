#pragma once

#include <cstdint>
#include <string>

namespace quandor {

// Bits of the error byte in a servo's status packet. The program never acts
// on them: a reply with a correct checksum is a reply, whatever it reports.
// They are described to the user of the command line, who may want to know
// why a write did not take.
enum ServoErrorBit : std::uint8_t {
    kErrorVoltage = 0x01,
    kErrorAngleLimit = 0x02,
    kErrorOverheat = 0x04,
    kErrorRange = 0x08,
    kErrorChecksum = 0x10,
    kErrorOverload = 0x20,
    kErrorInstruction = 0x40,
};

// "instruction error", "range error and overload error", or "" for 0. A bit
// without a name is described by its value.
std::string DescribeServoError(std::uint8_t error);

}  // namespace quandor
