/*
 * Forwards the transport calls to a simulated adapter, counting the Open calls on the way, and
 * builds a link on such a transport.
 */
#include "support/counting_sim_link.h"

namespace quandor::test {

CountingTransport::CountingTransport(const sim::SimOptions& options) : adapter_(options) {}

bool CountingTransport::Open() {
    // Counted before the outcome is known, so a failed search counts too.
    ++openCalls_;
    return adapter_.Open();
}

bool CountingTransport::SendFeature(const std::uint8_t (&report)[kReportSize]) {
    return adapter_.SendFeature(report);
}

HidTransport::ReadResult CountingTransport::ReadInput(std::uint8_t (&payload)[kPayload],
                                                      int timeoutMs) {
    return adapter_.ReadInput(payload, timeoutMs);
}

SimLink MakeSimLink(const sim::SimOptions& options, bool open) {
    auto transport = std::make_unique<CountingTransport>(options);
    SimLink result;
    // Both pointers are taken before the move empties transport; the object itself stays where it
    // is on the heap.
    result.transport = transport.get();
    result.adapter = &transport->Adapter();
    result.link = std::make_unique<CServoUsb>(std::move(transport));
    if (open) result.link->Open();
    return result;
}

}  // namespace quandor::test
