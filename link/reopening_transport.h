#pragma once

#include <atomic>
#include <memory>

#include "link/hid_transport.h"

namespace quandor {

// Carries a user on after a bumped cable: wraps the transport of the real
// or the simulated adapter and remembers when the adapter it opened went
// away (a report or a read failed and the handle no longer works, or a look
// found it so). From then on every report fails at once, without a search,
// until the owner opens the adapter again with Reopen(): the desktop
// program's session looks before each action and once a second, and one
// that finds the adapter back first sets it to what the windows last set.
// The command line decides itself when to look again.
class ReopeningTransport : public HidTransport {
public:
    explicit ReopeningTransport(std::unique_ptr<HidTransport> inner);

    // Opened, and not gone since. Any thread may ask: the window's status
    // text does, while the link works elsewhere.
    bool Here() const { return open_ && !lost_; }
    // Searches for the adapter after it was lost; true when it was found
    // and opened. On the link's thread.
    bool Reopen();

    // HidTransport
    OpenResult Open() override;
    bool IsOpen() const override;
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override;
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int timeoutMs) override;
    void DiscardPendingInput() override;
    std::string Describe() const override;
    std::string Problem() const override { return inner_->Problem(); }
    // Gone once lost, until opened again; otherwise asks the device.
    Presence Look() override;

private:
    // After a failure: lost when the handle no longer works.
    void CheckAfterFailure();

    std::unique_ptr<HidTransport> inner_;
    std::atomic<bool> open_{false};
    std::atomic<bool> lost_{false};
};

}  // namespace quandor
