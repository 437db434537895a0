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

bool ReopeningTransport::IsOpen() const {
    return inner_->IsOpen();
}

HidTransport::Presence ReopeningTransport::Look() {
    if (lost_) return Presence::Gone;
    const Presence presence = inner_->Look();
    if (presence == Presence::Gone) lost_ = true;
    return presence;
}

void ReopeningTransport::CheckAfterFailure() {
    if (inner_->Look() == Presence::Gone) lost_ = true;
}

bool ReopeningTransport::SendFeature(const std::uint8_t (&report)[kReportSize]) {
    // Lost: this report fails like any report to a missing adapter, and the
    // next look searches for it.
    if (lost_) return false;
    if (inner_->SendFeature(report)) return true;
    CheckAfterFailure();
    return false;
}

HidTransport::ReadResult ReopeningTransport::ReadInput(std::uint8_t (&payload)[kPayload],
                                                       int timeoutMs) {
    if (lost_) return ReadResult::Error;
    // A timeout is a silent servo as often as a missing adapter; only the
    // next refused report tells them apart.
    const ReadResult result = inner_->ReadInput(payload, timeoutMs);
    if (result == ReadResult::Error) CheckAfterFailure();
    return result;
}

void ReopeningTransport::DiscardPendingInput() {
    if (!lost_) inner_->DiscardPendingInput();
}

std::string ReopeningTransport::Describe() const {
    return inner_->Describe();
}

}  // namespace quandor
