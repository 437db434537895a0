#include "sim/gadget/gadget_bridge.h"

#include <algorithm>

#include "sim/simulated_adapter.h"

namespace quandor::sim {

namespace {

// Longer than any input report of the timing models takes to come; a report
// whose time has come is taken at once.
constexpr int kReplyWaitMs = 1000;

}  // namespace

GadgetBridge::GadgetBridge(SimulatedAdapter& adapter) : adapter_(adapter) {
    adapter_.TakeReportsAtOnce();
}

bool GadgetBridge::TakeFeature(const Report& payload) {
    ++features_;
    std::uint8_t report[HidTransport::kReportSize] = {};  // report ID 0, then the payload
    std::copy(payload.begin(), payload.end(), report + 1);
    return adapter_.SendFeature(report);
}

bool GadgetBridge::ReplyWaiting() const {
    return adapter_.InputWaiting();
}

std::optional<std::chrono::nanoseconds> GadgetBridge::ReplyDueIn() const {
    const auto due = adapter_.InputDueIn();
    if (!due) return std::nullopt;
    return std::chrono::ceil<std::chrono::nanoseconds>(*due);
}

std::optional<GadgetBridge::Report> GadgetBridge::NextReply() {
    const auto due = adapter_.InputDueIn();
    if (!due || due->count() > 0) return std::nullopt;
    std::uint8_t payload[HidTransport::kPayload] = {};
    if (adapter_.ReadInput(payload, kReplyWaitMs) != HidTransport::ReadResult::Ok)
        return std::nullopt;
    ++replies_;
    Report report{};
    std::copy(std::begin(payload), std::end(payload), report.begin());
    return report;
}

void GadgetBridge::ReleaseLate() {
    // A read that finds only a late report times out at once and lets it in,
    // as the host's own read would have.
    if (adapter_.InputWaiting()) return;
    std::uint8_t payload[HidTransport::kPayload] = {};
    (void)adapter_.ReadInput(payload, 0);  // a timeout: nothing was ready, by the check above
}

}  // namespace quandor::sim
