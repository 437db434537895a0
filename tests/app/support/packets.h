#pragma once

#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/instructions.h"

namespace quandor::test {

// Packets as the adapter takes them, for comparing with
// SimulatedAdapter::Received(). Compare through Hex() for readable failures.
using Packet = std::vector<std::uint8_t>;
using Packets = std::vector<Packet>;

Packet AdapterCommand(std::uint8_t code);  // on the broadcast ID, no parameters
Packet Ping(std::uint8_t id = BROADCAST_ID);
Packet Read(std::uint8_t id, std::uint8_t address, std::uint8_t count);
Packet Write(std::uint8_t id, std::uint8_t address, std::initializer_list<std::uint8_t> data);
Packet PulseWidth(std::uint16_t width);
Packet PulsePeriod(std::uint16_t period);
Packet PulseAdjust(std::uint8_t adjust);

// The test signal resumed: pulse mode, then width, period, adjustment and
// pulse on.
Packets ResumeSignal(std::uint16_t width = 1500, std::uint16_t period = 20000,
                     std::uint8_t adjust = 0);

Packets operator+(Packets a, const Packets& b);

QStringList Hex(const Packets& packets);

}  // namespace quandor::test
