#include "link/chid.h"

#include <algorithm>
#include <cstring>

namespace quandor {

CHid::CHid(std::unique_ptr<HidTransport> transport) : transport_(std::move(transport)) {}

CHid::~CHid() = default;

OpenResult CHid::Open() {
    if (!transport_) return {};
    OpenResult result = transport_->Open();
    connected_ = result.opened;
    return result;
}

int CHid::SendReports(const std::uint8_t* data, std::uint8_t length) {
    if (!connected_) return 2;
    const std::size_t count = (length + HidTransport::kPayload - 1) / HidTransport::kPayload;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t report[HidTransport::kReportSize] = {};
        const std::size_t offset = i * HidTransport::kPayload;
        const std::size_t n = std::min<std::size_t>(HidTransport::kPayload, length - offset);
        std::memcpy(report + 1, data + offset, n);
        if (!transport_->SendFeature(report)) return 2;
    }
    return 0;
}

int CHid::ReceiveReports(std::uint8_t* out, std::uint8_t length) {
    if (!connected_) return 2;
    const std::size_t count = (length + HidTransport::kPayload - 1) / HidTransport::kPayload;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t payload[HidTransport::kPayload] = {};
        if (transport_->ReadInput(payload, kTimeoutMs) != HidTransport::ReadResult::Ok) return 2;
        std::memcpy(out + i * HidTransport::kPayload, payload, HidTransport::kPayload);
    }
    return 0;
}

void CHid::DiscardPendingInput() {
    if (connected_) transport_->DiscardPendingInput();
}

std::string CHid::AdapterName() const {
    return transport_ ? transport_->Describe() : std::string();
}

}  // namespace quandor
