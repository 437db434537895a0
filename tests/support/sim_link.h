#pragma once

#include <memory>
#include <vector>

#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"

namespace quandor::testing {

// A link over a freshly opened simulated adapter; the test keeps a pointer
// to the adapter to see what reached it.
struct SimLink {
    explicit SimLink(sim::SimOptions options = {}) {
        auto adapter = std::make_unique<sim::SimulatedAdapter>(std::move(options));
        sim = adapter.get();
        link = std::make_unique<CServoUsb>(std::move(adapter));
        link->Open();
    }
    sim::SimulatedAdapter* sim;
    std::unique_ptr<CServoUsb> link;
};

using Bytes = std::vector<std::uint8_t>;

// Options with a few fields changed: Options([](auto& o) { o.id = 42; }).
template <class F>
sim::SimOptions Options(F change) {
    sim::SimOptions o;
    change(o);
    return o;
}

inline Bytes Packet(std::uint8_t id, std::uint8_t instr, Bytes params = {}) {
    return BuildPacket(id, instr, params);
}

}  // namespace quandor::testing
