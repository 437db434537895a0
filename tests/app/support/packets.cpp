/*
 * Builds the packets a test expects, to be compared with what the simulated adapter received. The
 * named helpers choose ID, instruction and parameter order and leave the framing to BuildPacket.
 * ResumeSignal and operator+ join packets into sequences, and Hex turns a sequence into text, one
 * string a packet.
 */
#include "support/packets.h"

#include "link/packet.h"

namespace quandor::test {

namespace {
Packet Build(std::uint8_t id, std::uint8_t instr, std::initializer_list<std::uint8_t> params) {
    const std::vector<std::uint8_t> p(params);
    return BuildPacket(id, instr, p);
}
// The low byte goes ahead of the high one: a width of 1500 is 0x05DC and is sent as DC 05.
std::uint8_t Lo(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t Hi(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

Packet AdapterCommand(std::uint8_t code) {
    return Build(BROADCAST_ID, code, {});
}
Packet Ping(std::uint8_t id) {
    return Build(id, INST_PING, {});
}
Packet Read(std::uint8_t id, std::uint8_t address, std::uint8_t count) {
    return Build(id, INST_READ, {address, count});
}
Packet Write(std::uint8_t id, std::uint8_t address, std::initializer_list<std::uint8_t> data) {
    // The address leads and the data follow it in the same parameter list.
    std::vector<std::uint8_t> params{address};
    params.insert(params.end(), data);
    return BuildPacket(id, INST_WRITE, params);
}
Packet PulseWidth(std::uint16_t width) {
    return Build(BROADCAST_ID, INST_PULSE_SET, {PULSE_WIDTH, Lo(width), Hi(width)});
}
Packet PulsePeriod(std::uint16_t period) {
    return Build(BROADCAST_ID, INST_PULSE_SET, {PULSE_PERIOD, Lo(period), Hi(period)});
}
Packet PulseAdjust(std::uint8_t adjust) {
    return Build(BROADCAST_ID, INST_PULSE_SET, {PULSE_ADJUST, adjust});
}

Packets ResumeSignal(std::uint16_t width, std::uint16_t period, std::uint8_t adjust) {
    return {AdapterCommand(INST_PULSE_MODE), PulseWidth(width), PulsePeriod(period),
            PulseAdjust(adjust), AdapterCommand(INST_PULSE_ON)};
}

// a is taken by value, so a named list on the left keeps its contents.
Packets operator+(Packets a, const Packets& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QStringList Hex(const Packets& packets) {
    QStringList out;
    for (const Packet& p : packets) out << QString::fromStdString(HexBytes(p));
    return out;
}

}  // namespace quandor::test
