/*
 * Returns the real adapter's transport when no simulation options are given, otherwise a simulated
 * one, handed over only if its state reports no error.
 */
#include "transport/transport_choice.h"

#include "sim/simulated_adapter.h"

namespace quandor {

TransportChoice ChooseTransport(const std::optional<sim::SimOptions>& simulate,
                                const TransportFactory& realAdapter) {
    TransportChoice choice;
    if (!simulate) {
        choice.transport = realAdapter();
        return choice;
    }
    auto simulator = std::make_unique<sim::SimulatedAdapter>(*simulate);
    choice.error = simulator->StateError();
    choice.stateBusy = simulator->StateBusy();
    if (!choice.error.empty()) return choice;
    // Taken before the move below, which leaves simulator null.
    choice.simulator = simulator.get();
    choice.transport = std::move(simulator);
    return choice;
}

}  // namespace quandor
