#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "link/hid_transport.h"
#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"
#include "support/wire.h"

namespace quandor::testing {

// A simulated adapter behind a transport that counts the adapter searches
// (Open calls), so that a test can tell a new search from a link that was
// already connected.
class CountingTransport : public HidTransport {
public:
    explicit CountingTransport(const sim::SimOptions& options) : adapter_(options) {}

    OpenResult Open() override {
        openThread_ = std::this_thread::get_id();
        ++openCalls_;
        return adapter_.Open();
    }
    bool IsOpen() const override { return adapter_.IsOpen(); }
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override {
        return adapter_.SendFeature(report);
    }
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int timeoutMs) override {
        return adapter_.ReadInput(payload, timeoutMs);
    }
    void DiscardPendingInput() override { adapter_.DiscardPendingInput(); }
    std::string Describe() const override { return adapter_.Describe(); }
    Presence Look() override { return adapter_.Look(); }

    int OpenCalls() const { return openCalls_; }
    // The thread of the last search; none before the first.
    std::thread::id OpenThread() const { return openThread_; }
    sim::SimulatedAdapter& Adapter() { return adapter_; }

private:
    sim::SimulatedAdapter adapter_;
    // Counted on whichever thread opens; read by the test's.
    std::atomic<int> openCalls_{0};
    std::atomic<std::thread::id> openThread_{};
};

// A link over a simulated adapter, opened unless asked not to; the test
// keeps pointers to the adapter to see what reached it. The link owns the
// transport.
struct SimLink {
    explicit SimLink(const sim::SimOptions& options = {}, bool open = true,
                     ServoRefusal refusal = ServoRefusal::Accepted) {
        auto counting = std::make_unique<CountingTransport>(options);
        transport = counting.get();
        sim = &counting->Adapter();
        link = std::make_unique<CServoUsb>(std::move(counting), refusal);
        // A test of a missing adapter says so in its options and looks at
        // what the exchanges come to.
        if (open) static_cast<void>(link->Open());
    }
    CountingTransport* transport;
    sim::SimulatedAdapter* sim;
    std::unique_ptr<CServoUsb> link;
};

// Options with a few fields changed: Options([](auto& o) { o.id = 42; }).
template <class F>
sim::SimOptions Options(F change) {
    sim::SimOptions o;
    change(o);
    return o;
}

}  // namespace quandor::testing
