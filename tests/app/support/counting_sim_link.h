#pragma once

#include <memory>

#include "link/hid_transport.h"
#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"

namespace quandor::test {

// A simulated adapter behind a transport that counts the adapter searches
// (Open calls), so that a test can tell a new search from a link that was
// already connected.
class CountingTransport : public HidTransport {
public:
    explicit CountingTransport(const sim::SimOptions& options);

    bool Open() override;
    bool IsOpen() const override { return adapter_.IsOpen(); }
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override;
    ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int timeoutMs) override;
    void DiscardPendingInput() override { adapter_.DiscardPendingInput(); }
    std::string Describe() const override { return adapter_.Describe(); }

    int OpenCalls() const { return openCalls_; }
    sim::SimulatedAdapter& Adapter() { return adapter_; }

private:
    sim::SimulatedAdapter adapter_;
    int openCalls_ = 0;
};

// A link on a simulated adapter. The link owns the transport; the pointers
// stay valid as long as the link lives.
struct SimLink {
    std::unique_ptr<CServoUsb> link;
    CountingTransport* transport = nullptr;
    sim::SimulatedAdapter* adapter = nullptr;
};

// open: connect the link at once, as after the launcher's adapter search.
SimLink MakeSimLink(const sim::SimOptions& options = {}, bool open = true);

}  // namespace quandor::test
