#pragma once

#include <atomic>
#include <memory>

#include "link/hid_transport.h"

namespace quandor {

// Carries a user on after a bumped cable: wraps the transport of the real
// or the simulated adapter and remembers when the adapter has refused a
// report or a read has failed. From then on every report fails at once,
// without a search, until the owner opens the adapter again with Reopen():
// the desktop program's session does that once before each action, so that
// an action while the adapter stays away costs one search, and one that
// finds it back first sets the adapter to what the windows last set. The
// command line decides itself when to look again.
class ReopeningTransport : public HidTransport {
public:
    explicit ReopeningTransport(std::unique_ptr<HidTransport> inner);

    // Opened, and no sign since that the adapter went away. Any thread may
    // ask: the window's status text does, while the link works elsewhere.
    bool Present() const { return open_ && !lost_; }
    // Opened once, and gone since: the next action looks for it.
    bool Lost() const { return lost_; }
    // Looks for the adapter again after it was lost; true when it was found.
    // On the link's thread.
    bool Reopen();
    // The system's device list no longer has the adapter: taken as a failed
    // report would be.
    void MarkLost();
    // Whether the system's device list has the adapter now; sends nothing.
    bool Listed() const override;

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
