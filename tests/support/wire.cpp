/*
 * Builds single packets, and the sequences made of them, for tests to hold against what goes over
 * the wire. Each packet helper ends in Packet, which leaves the framing to BuildPacket. The find,
 * identify and give-back sequences all begin with FindServo, so a change there shifts every one of
 * them.
 */
#include "support/wire.h"

#include "link/instructions.h"
#include "link/packet.h"
#include "table/servo_table.h"

namespace quandor::testing {

namespace {
// With Hi, splits a value for sending low byte first: 1500 is 0x05DC and goes out as 0xDC, 0x05.
std::uint8_t Lo(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t Hi(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

Bytes Packet(std::uint8_t id, std::uint8_t instr, Bytes params) {
    return BuildPacket(id, instr, params);
}
Bytes AdapterCommand(std::uint8_t code) {
    return Packet(BROADCAST_ID, code);
}
Bytes Ping(std::uint8_t id) {
    return Packet(id, INST_PING);
}
Bytes Read(std::uint8_t id, std::uint8_t address, std::uint8_t count) {
    return Packet(id, INST_READ, {address, count});
}
// The data is taken by value, so putting the address in front leaves the caller's bytes alone.
Bytes Write(std::uint8_t id, std::uint8_t address, Bytes data) {
    data.insert(data.begin(), address);
    return Packet(id, INST_WRITE, std::move(data));
}
Bytes PulseWidth(std::uint16_t width) {
    return Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_WIDTH, Lo(width), Hi(width)});
}
Bytes PulsePeriod(std::uint16_t period) {
    return Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_PERIOD, Lo(period), Hi(period)});
}
Bytes PulseAdjust(std::uint8_t adjust) {
    return Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_ADJUST, adjust});
}

// Packets is only an alias of a std::vector, so argument lookup does not find this operator, and
// code outside the namespace needs a using-declaration.
Packets operator+(Packets a, const Packets& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Packets FindServo() {
    return {AdapterCommand(INST_PULSE_OFF), AdapterCommand(INST_BUS_MODE), Ping()};
}

Packets FindNoServo() {
    return FindServo() + Packets{Ping(kBootloaderId)};
}

Packets IdentifyProgram(std::uint8_t id) {
    return FindServo() + Packets{Read(id, 0, 3), Write(id, reg::TorqueEnable, {0}),
                                 Write(id, reg::RunEnable, {0})};
}

// The goal bytes are sent in the order given, so a servo that takes the high byte first needs them
// swapped by the caller.
Packets IdentifyPosition(std::uint8_t id, Bytes goal) {
    return FindServo() + Packets{Read(id, 0, 3), Write(id, reg::TorqueEnable, {1}),
                                 Write(id, reg::RunEnable, {1}), Write(id, reg::BusGoalEnable, {1}),
                                 Write(id, reg::GoalPosition, std::move(goal))};
}

Packets GiveBackToPulse(std::uint8_t id) {
    return FindServo() + Packets{Write(id, reg::RunEnable, {1}), Write(id, reg::BusGoalEnable, {0}),
                                 Write(id, reg::TorqueEnable, {1})};
}

Packets ResumeSignal(std::uint16_t width, std::uint16_t period, std::uint8_t adjust) {
    return {AdapterCommand(INST_PULSE_MODE), PulseWidth(width), PulsePeriod(period),
            PulseAdjust(adjust), AdapterCommand(INST_PULSE_ON)};
}

}  // namespace quandor::testing
