#pragma once

#include <chrono>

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
bool PauseUnlessInterrupted(std::chrono::milliseconds pause);

// "adapter unplugged: waiting for it" on standard error, then opens the
// adapter again every 200 ms until it is back ("adapter back", true) or
// until Ctrl-C or SIGTERM (false). The adapter is then in bus mode.
bool WaitForAdapter(CServoUsb& link);

}  // namespace quandor::cli
