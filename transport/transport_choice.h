#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/hid_transport.h"
#include "sim/sim_options.h"

namespace quandor {

namespace sim {
class SimulatedAdapter;
}

// Makes the transport to the real adapter. The front ends pass the hidapi
// backend; its tests pass a fake.
using TransportFactory = std::function<std::unique_ptr<HidTransport>()>;

struct TransportChoice {
    std::unique_ptr<HidTransport> transport;     // null when error is set
    sim::SimulatedAdapter* simulator = nullptr;  // the simulated adapter, owned by transport
    // A simulator state file that cannot be used. It is refused before
    // anything runs, so that it is neither ignored nor overwritten.
    std::string error;
    bool stateBusy = false;  // the error is another run holding the state file
};

// The simulated adapter with these options, or the real one when simulate
// is empty.
TransportChoice ChooseTransport(const std::optional<sim::SimOptions>& simulate,
                                const TransportFactory& realAdapter);

}  // namespace quandor
