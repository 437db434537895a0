#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quandor {

// What looking for the adapter came to: open, or not, with the reason when
// there is more to say than "no adapter found" (an adapter that is there but
// may not be opened).
struct [[nodiscard]] OpenResult {
    bool opened = false;
    std::string problem;  // empty when opened or when simply none was found
};

// One adapter behind one HID interface. CHid talks to the adapter only
// through this, so the real device (hidapi) and the simulated adapter are
// interchangeable backends.
//
// Reports on the wire are 9 bytes: the report ID (always 0) and 8 payload
// bytes. The interface hands payload only in the input direction, because
// hidapi drops the report-ID byte of an unnumbered device on every platform.
class HidTransport {
public:
    static constexpr std::size_t kPayload = 8;
    static constexpr std::size_t kReportSize = kPayload + 1;

    enum class ReadResult { Ok, Timeout, Error };

    virtual ~HidTransport() = default;

    // Finds and opens the adapter.
    virtual OpenResult Open() = 0;
    virtual bool IsOpen() const = 0;

    // Sends one feature report: report[0] is the report ID, report[1..8] the
    // payload. False when the device refused it.
    virtual bool SendFeature(const std::uint8_t (&report)[kReportSize]) = 0;

    // Waits up to timeoutMs for one input report and copies its 8 payload
    // bytes into payload.
    [[nodiscard]] virtual ReadResult ReadInput(std::uint8_t (&payload)[kPayload],
                                               int timeoutMs) = 0;

    // Throws away input reports that are already waiting, so that a reply
    // that came after its request had timed out is not taken as the start of
    // the next reply.
    virtual void DiscardPendingInput() = 0;

    // A short human-readable name of the opened device (path or "simulated").
    virtual std::string Describe() const = 0;

    // Why the last report that failed did, in the system's words, or "" when
    // the backend has none to give.
    virtual std::string Problem() const { return {}; }

    // Whether the device this transport opened is still there, as the
    // system tells it without an exchange: its handle still works. A device
    // unplugged and plugged in again, however quickly, is a new device, and
    // the old handle stays Gone until the transport is opened again. A
    // refused report or a silent servo alone says nothing of the kind. On
    // the link's thread: a backend may read (and drop) an input report that
    // waits, which by then belongs to no request.
    enum class Presence { Closed, Here, Gone };
    virtual Presence Look() { return IsOpen() ? Presence::Here : Presence::Closed; }
};

}  // namespace quandor
