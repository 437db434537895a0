#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/hid_transport.h"

namespace quandor {

// What moving the reports of one packet came to: the transport's own answer
// for the report that failed, and the system's words for it when it gave any.
struct [[nodiscard]] ReportResult {
    enum class Status {
        Ok,
        NotConnected,  // the link was never opened
        Refused,       // a feature report was refused, the adapter still there
        Timeout,       // an input report did not come in time
        ReadFailed,    // reading an input report failed, the adapter still there
        Gone,          // a report failed because the adapter is no longer there
    };
    Status status = Status::Ok;
    std::string problem = {};

    bool Ok() const { return status == Status::Ok; }
};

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

    // Sends ceil(length/8) reports; bytes past length in the last report are
    // zero. After a refused report the rest of the packet is not sent.
    ReportResult SendReports(const std::uint8_t* data, std::uint8_t length);

    // Writes ceil(length/8) * 8 bytes to out; when a report does not come,
    // the bytes already copied stay there.
    ReportResult ReceiveReports(std::uint8_t* out, std::uint8_t length);

    // Drops input reports already waiting from an earlier, timed-out request.
    void DiscardPendingInput();

    std::string AdapterName() const;

private:
    // A report failed: Gone when the handle no longer works (the transport
    // found that out as it failed, so no exchange is needed), else status.
    ReportResult Failed(ReportResult::Status status) const;

    std::unique_ptr<HidTransport> transport_;
    // Set by Open() on the link's thread; the window's status text reads it
    // from the UI thread.
    std::atomic<bool> connected_{false};
};

}  // namespace quandor
