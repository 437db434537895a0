#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/instructions.h"

// Packets as the adapter takes them, and the sequences the program sends
// again and again, written down once for every test that checks the wire.
namespace quandor::testing {

using Bytes = std::vector<std::uint8_t>;
using Packets = std::vector<Bytes>;

Bytes Packet(std::uint8_t id, std::uint8_t instr, Bytes params = {});
Bytes AdapterCommand(std::uint8_t code);  // on the broadcast ID, no parameters
Bytes Ping(std::uint8_t id = BROADCAST_ID);
Bytes Read(std::uint8_t id, std::uint8_t address, std::uint8_t count);
Bytes Write(std::uint8_t id, std::uint8_t address, Bytes data);
Bytes PulseWidth(std::uint16_t width);
Bytes PulsePeriod(std::uint16_t period);
Bytes PulseAdjust(std::uint8_t adjust);

Packets operator+(Packets a, const Packets& b);

// Off the test signal and onto the bus, then the broadcast ping.
Packets FindServo();
// The search that no servo answered, then the ping on the bootloader's
// ID 1 that asks whether the servo answers only as its bootloader.
Packets FindNoServo();
// Identification for the program page: torque and run off.
Packets IdentifyProgram(std::uint8_t id = 1);
// Identification for the position page: torque, run and bus goal on, and
// the goal as the servo takes it (511 low byte first by default).
Packets IdentifyPosition(std::uint8_t id = 1, Bytes goal = {0xFF, 0x01});
// The servo found again and given back to pulse control: run on, bus goal
// off, torque on.
Packets GiveBackToPulse(std::uint8_t id = 1);
// The test signal resumed: pulse mode, width, period, adjustment, pulse on.
Packets ResumeSignal(std::uint16_t width = 1500, std::uint16_t period = 20000,
                     std::uint8_t adjust = 0);

}  // namespace quandor::testing
