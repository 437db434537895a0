/*
 * Carries byte buffers over a HidTransport by cutting them into fixed-size reports. Open has to
 * succeed first: it sets connected_, which sending, receiving and discarding all check.
 */
#include "link/chid.h"

#include <algorithm>
#include <cstring>

namespace quandor {

CHid::CHid(std::unique_ptr<HidTransport> transport) : transport_(std::move(transport)) {}

CHid::~CHid() = default;

OpenResult CHid::Open() {
    if (!transport_) return {};
    OpenResult result = transport_->Open();
    // A failed reopening also clears the flag, so later transfers report NotConnected.
    connected_ = result.opened;
    return result;
}

ReportResult CHid::Failed(ReportResult::Status status) const {
    // A vanished adapter overrides the status passed in, so callers can tell unplugging from a
    // plain timeout or refusal.
    if (transport_->Look() == HidTransport::Presence::Gone) status = ReportResult::Status::Gone;
    return {status, transport_->Problem()};
}

ReportResult CHid::SendReports(const std::uint8_t* data, std::uint8_t length) {
    if (!connected_) return {ReportResult::Status::NotConnected, {}};
    // Rounds up: with 8-byte payloads, 10 bytes take (10 + 7) / 8 = 2 reports, and length 0 sends
    // none.
    const std::size_t count = (length + HidTransport::kPayload - 1) / HidTransport::kPayload;
    for (std::size_t i = 0; i < count; ++i) {
        // Byte 0 stays zero ahead of the payload, and a short last chunk is padded with zeros.
        std::uint8_t report[HidTransport::kReportSize] = {};
        const std::size_t offset = i * HidTransport::kPayload;
        const std::size_t n = std::min<std::size_t>(HidTransport::kPayload, length - offset);
        std::memcpy(report + 1, data + offset, n);
        if (!transport_->SendFeature(report)) return Failed(ReportResult::Status::Refused);
    }
    return {};
}

ReportResult CHid::ReceiveReports(std::uint8_t* out, std::uint8_t length) {
    if (!connected_) return {ReportResult::Status::NotConnected, {}};
    const std::size_t count = (length + HidTransport::kPayload - 1) / HidTransport::kPayload;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t payload[HidTransport::kPayload] = {};
        switch (transport_->ReadInput(payload, kTimeoutMs)) {
            case HidTransport::ReadResult::Ok:
                break;
            case HidTransport::ReadResult::Timeout:
                return Failed(ReportResult::Status::Timeout);
            case HidTransport::ReadResult::Error:
                return Failed(ReportResult::Status::ReadFailed);
        }
        // Copies whole payloads, so out needs room for length rounded up to a full report: 16
        // bytes for a length of 10. After a failure, out keeps the reports already received.
        std::memcpy(out + i * HidTransport::kPayload, payload, HidTransport::kPayload);
    }
    return {};
}

void CHid::DiscardPendingInput() {
    if (connected_) transport_->DiscardPendingInput();
}

std::string CHid::AdapterName() const {
    return transport_ ? transport_->Describe() : std::string();
}

}  // namespace quandor
