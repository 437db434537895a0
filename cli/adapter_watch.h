#pragma once

#include <chrono>
#include <optional>

#include "link/servo_usb.h"

namespace quandor::cli {

// Riding out an unplugged adapter, for the commands that run at a bench for
// a long time (position monitor, settings write --each). The others fail as
// soon as an exchange fails.

// Whether the exchange failed because the adapter is gone. A refused report
// says so at once; a reply that timed out may mean the servo or the adapter,
// so the adapter is asked for bus mode (which draws no reply, and which these
// commands are in anyway): a refusal then means the adapter.
bool AdapterLost(CServoUsb& link, const LinkResult& failed);

// Waits in short steps so that Ctrl-C and SIGTERM are seen at once; false
// when one of them came first.
bool PauseUnlessInterrupted(std::chrono::steady_clock::duration pause);

enum class AdapterWait {
    Back,         // the adapter is open again, in bus mode
    Interrupted,  // Ctrl-C or SIGTERM came first
    TimeUp,       // the deadline came first
};

// "adapter unplugged: waiting for it" on standard error, then opens the
// adapter again every 200 ms until it is back ("adapter back") or until
// Ctrl-C or SIGTERM, or the deadline when one is given.
AdapterWait WaitForAdapter(CServoUsb& link,
                           std::optional<std::chrono::steady_clock::time_point> deadline = {});

}  // namespace quandor::cli
