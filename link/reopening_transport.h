#pragma once

#include <atomic>
#include <memory>

#include "link/hid_transport.h"

namespace quandor {

// Carries a user on after a bumped cable: wraps the transport of the real
// or the simulated adapter and, once the adapter has refused a report or a
// read has failed, opens it again before the next report goes out. While it
// stays away every exchange fails as usual, one search each. The desktop
// program uses it; the command line decides itself when to look again.
class ReopeningTransport : public HidTransport {
public:
    explicit ReopeningTransport(std::unique_ptr<HidTransport> inner);

    // Opened, and no sign since that the adapter went away. Any thread may
    // ask: the window's status text does, while the link works elsewhere.
    bool Present() const { return open_ && !lost_; }

    // HidTransport
    OpenResult Open() override;
    bool IsOpen() const override;
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override;
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int timeoutMs) override;
    void DiscardPendingInput() override;
    std::string Describe() const override;
    // Went away, and not found again since.
    bool Gone() const override;

private:
    std::unique_ptr<HidTransport> inner_;
    std::atomic<bool> open_{false};
    std::atomic<bool> lost_{false};
};

}  // namespace quandor
