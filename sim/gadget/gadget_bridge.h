#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "link/hid_transport.h"

namespace quandor::sim {

class SimulatedAdapter;

// The simulated adapter seen from the device's side of the USB cable: the
// host's feature reports go in as 8 payload bytes each, and the replies come
// out one 8-byte input report at a time. The gadget program moves these
// between the simulator and /dev/hidgN; the simulator itself is the one that
// --simulate runs in-process.
class GadgetBridge {
public:
    using Report = std::array<std::uint8_t, HidTransport::kPayload>;

    // A reply the host waits longer than this for has timed out there (the
    // link gives each input report 500 ms); a reply held back as late goes
    // out only after it.
    static constexpr int kLateAfterMs = 600;

    // Takes the host's feature reports at once from then on (see
    // SimulatedAdapter::TakeReportsAtOnce): a timing model delays replies only.
    explicit GadgetBridge(SimulatedAdapter& adapter);

    // One feature report from the host. False when the simulated adapter
    // refused it (not plugged in, or unplugged by a fault).
    bool TakeFeature(const Report& payload);
    // Whether an input report is ready to go out (or, under a timing model,
    // will be once its time has come).
    bool ReplyWaiting() const;
    // How long until the waiting reply may go out (zero: now); none when no
    // reply is waiting. The loop keeps taking the host's reports meanwhile.
    std::optional<std::chrono::nanoseconds> ReplyDueIn() const;
    // The next input report once its time has come; none when nothing was
    // waiting or its time is still to come.
    std::optional<Report> NextReply();
    // The host has given up on a reply by now: what was held back as late
    // becomes ready.
    void ReleaseLate();

    long FeaturesTaken() const { return features_; }
    long RepliesSent() const { return replies_; }

private:
    SimulatedAdapter& adapter_;
    // Read by whoever started the loop while it runs.
    std::atomic<long> features_{0};
    std::atomic<long> replies_{0};
};

}  // namespace quandor::sim
