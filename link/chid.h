#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/hid_transport.h"

namespace quandor {

// Moves byte strings to and from the adapter: outgoing bytes as feature
// reports, incoming bytes as input reports, 8 payload bytes per report.
// Knows nothing of packet contents.
class CHid {
public:
    static constexpr int kTimeoutMs = 500;  // per input report, not per reply

    explicit CHid(std::unique_ptr<HidTransport> transport);
    virtual ~CHid();
    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    // Opens the adapter, and says why not when it could not. Once open, the
    // link stays connected for the rest of its life, even when the adapter
    // is unplugged: exchanges then fail one by one.
    OpenResult Open();
    bool IsConnected() const { return connected_; }

    // 0 when every report was accepted, 2 when not connected or a report was
    // refused (the rest of the packet is then not sent). Sends ceil(length/8)
    // reports; bytes past length in the last report are zero.
    int SendReports(const std::uint8_t* data, std::uint8_t length);

    // 0 when every report arrived in time, 2 when not connected or a report
    // timed out. Writes ceil(length/8) * 8 bytes to out; on a timeout the
    // bytes already copied stay there.
    int ReceiveReports(std::uint8_t* out, std::uint8_t length);

    // Drops input reports already waiting from an earlier, timed-out request.
    void DiscardPendingInput();

    std::string AdapterName() const;
    // The adapter went away: see HidTransport::Look.
    bool AdapterGone() { return transport_->Look() == HidTransport::Presence::Gone; }

private:
    std::unique_ptr<HidTransport> transport_;
    // Set by Open() on the link's thread; the window's status text reads it
    // from the UI thread.
    std::atomic<bool> connected_{false};
};

}  // namespace quandor
