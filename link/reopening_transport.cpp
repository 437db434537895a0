#include "link/reopening_transport.h"

namespace quandor {

ReopeningTransport::ReopeningTransport(std::unique_ptr<HidTransport> inner)
    : inner_(std::move(inner)) {}

OpenResult ReopeningTransport::Open() {
    OpenResult result = inner_->Open();
    open_ = open_ || result.opened;
    lost_ = !result.opened && open_;
    return result;
}

bool ReopeningTransport::Reopen() {
    return lost_ && Open().opened;
}

void ReopeningTransport::MarkLost() {
    if (open_) lost_ = true;
}

bool ReopeningTransport::Listed() const {
    return inner_->Listed();
}

bool ReopeningTransport::IsOpen() const {
    return inner_->IsOpen();
}

bool ReopeningTransport::SendFeature(const std::uint8_t (&report)[kReportSize]) {
    // Lost: this report fails like any report to a missing adapter, and the
    // next action looks for it.
    if (lost_) return false;
    if (inner_->SendFeature(report)) return true;
    lost_ = true;
    return false;
}

HidTransport::ReadResult ReopeningTransport::ReadInput(std::uint8_t (&payload)[kPayload],
                                                       int timeoutMs) {
    // A timeout is a silent servo as often as a missing adapter; only the
    // next refused report tells them apart.
    const ReadResult result = inner_->ReadInput(payload, timeoutMs);
    if (result == ReadResult::Error) lost_ = true;
    return result;
}

void ReopeningTransport::DiscardPendingInput() {
    inner_->DiscardPendingInput();
}

bool ReopeningTransport::Gone() const {
    return lost_ && (inner_->Gone() || !inner_->IsOpen() || !inner_->Listed());
}

std::string ReopeningTransport::Describe() const {
    return inner_->Describe();
}

}  // namespace quandor
