/*
 * Tells a lost adapter from a servo that merely stayed silent, then retries opening the adapter
 * until it is back, the deadline passes or the user interrupts.
 */
#include "cli/adapter_watch.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "cli/interrupt.h"
#include "ops/identify.h"

namespace quandor::cli {

namespace {
constexpr auto kReopenPause = std::chrono::milliseconds(200);
}

bool AdapterLost(CServoUsb& link, const LinkResult& failed) {
    switch (failed.error) {
        case LinkError::NotConnected:
        case LinkError::SendRefused:
        case LinkError::Unplugged:
            return true;
        case LinkError::Timeout:
            // A silent servo times out too, so the adapter itself is asked; one that accepts the
            // command is still there.
            return !link.AdapterCommand(INST_BUS_MODE).Ok();
        default:
            return false;
    }
}

bool PauseUnlessInterrupted(std::chrono::steady_clock::duration pause) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kStep = std::chrono::milliseconds(20);
    const auto until = Clock::now() + pause;
    // Checked before the time, so an interrupt wins even when the pause is zero or already over.
    while (!Interrupted()) {
        const auto now = Clock::now();
        if (now >= until) return true;
        // Short slices keep an interrupt from waiting out the whole pause; 50 ms is slept as about
        // 20, 20 and 10.
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kStep));
    }
    return false;
}

AdapterWait WaitForAdapter(CServoUsb& link,
                           std::optional<std::chrono::steady_clock::time_point> deadline) {
    using Clock = std::chrono::steady_clock;
    std::fprintf(stderr, "adapter unplugged: waiting for it\n");
    std::fflush(stderr);
    for (;;) {
        Clock::duration pause = kReopenPause;
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline) return AdapterWait::TimeUp;
            // With 50 ms left the wait is 50, not 200, and one last open is tried before TimeUp.
            pause = std::min(pause, *deadline - now);
        }
        if (!PauseUnlessInterrupted(pause)) return AdapterWait::Interrupted;
        // An adapter that opens but refuses bus mode is not back yet.
        if (link.Open().opened && EnterBusMode(link).Ok()) {
            std::fprintf(stderr, "adapter back\n");
            std::fflush(stderr);
            return AdapterWait::Back;
        }
    }
}

}  // namespace quandor::cli
