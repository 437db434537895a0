#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/servo_usb.h"

namespace quandor {

// The exchanges a sequence can stop at.
enum class StepKind : std::uint8_t {
    PulseOff,    // the adapter's test signal off
    BusMode,     // the adapter to bus mode
    PulseMode,   // the adapter back to pulse mode
    PulseWidth,  // the test signal's width, period, adjustment, output on
    Period,
    Adjustment,
    PulseOn,
    Ping,   // on the ID in first
    Read,   // of addresses first..last
    Write,  // of the register at first, in one packet; of first..last when last > first
};

// One exchange of a sequence: what it was and the register, range or ID it
// was about.
struct Step {
    StepKind kind;
    std::uint8_t first = 0;
    std::uint8_t last = 0;

    static Step Adapter(StepKind kind) { return {kind}; }
    static Step Ping(std::uint8_t id) { return {StepKind::Ping, id, id}; }
    static Step Read(std::uint8_t first, std::uint8_t last) {
        return {StepKind::Read, first, last};
    }
    static Step Write(std::uint8_t address) { return {StepKind::Write, address, address}; }
    static Step Write(std::uint8_t first, std::uint8_t last) {
        return {StepKind::Write, first, last};
    }

    bool operator==(const Step&) const = default;
};

// The outcome of a sequence of exchanges: every exchange went through, or
// the one it stopped at and why. The front ends make the words of it.
struct [[nodiscard]] OpStatus {
    std::optional<Step> failed;  // empty when all went
    LinkResult link;             // the failed exchange's result

    bool Ok() const { return !failed; }

    static OpStatus Failed(Step step, const LinkResult& link) { return {step, link}; }
};

// "ping on ID 254", "write of TorqueEnable", "read of addresses 0..2".
std::string Describe(const Step& step);
// "ping on ID 254: timeout"; "" when all went.
std::string Describe(const OpStatus& status);

}  // namespace quandor
