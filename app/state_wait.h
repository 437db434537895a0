#pragma once

#include <functional>
#include <optional>

#include "sim/sim_options.h"
#include "transport/transport_choice.h"

namespace quandor {

// Chooses the adapter as the options say. A simulator state file that
// another run holds is waited for as long as the command line waits for it,
// but in a window that says what the program waits for and lets the user
// give up, instead of a start that shows nothing for half a minute. The wait
// also ends once stopWaiting says so (the program is being ended).
TransportChoice ChooseTransportWaiting(const std::optional<sim::SimOptions>& simulate,
                                       const TransportFactory& realAdapter,
                                       const std::function<bool()>& stopWaiting = {});

}  // namespace quandor
