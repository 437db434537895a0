#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "link/chid.h"
#include "link/instructions.h"
#include "link/packet.h"

namespace quandor {

// Why an exchange failed.
enum class LinkError {
    None,
    BadArgument,  // a count too large for one packet
    NotConnected,
    SendRefused,  // the adapter refused a feature report
    Timeout,      // an input report did not come within 500 ms
    ReadFailed,   // the system could not read an input report, the adapter still there
    Unplugged,    // a report failed because the adapter is no longer there
    WrongHeader,
    WrongLength,
    WrongId,
    WrongChecksum,
    Refused,      // a valid status packet whose error byte is not 0, on a link that counts it
    WrongThread,  // asked from a thread other than the one the link was given to
};

const char* Describe(LinkError error);

// What a valid status packet whose error byte is not 0 comes to. The windows
// take it as the reply it is, as they always have (the byte goes along in
// servoError); the command line, whose scripts must never take a refused
// step for a done one, takes it as a failed exchange.
enum class ServoRefusal {
    Accepted,
    Failure,
};

// What one exchange came to. The error byte of a valid status packet is
// handed on for those who want to tell the user.
struct [[nodiscard]] LinkResult {
    LinkError error = LinkError::None;
    std::uint8_t replyId = 0;     // the ID the status packet came from
    std::uint8_t servoError = 0;  // the status packet's error byte
    std::string problem = {};     // the system's words for a failed report, when it gave any

    bool Ok() const { return error == LinkError::None; }
};

// "timeout", "report refused (Broken pipe)" with the system's words, or for
// a refusal "refused by servo 1: range error (error byte 0x08)".
std::string Describe(const LinkResult& result);

// The bootloader's answer to one packet of boot data.
struct [[nodiscard]] BootReply {
    LinkResult result;
    std::uint8_t answer = 0;  // valid when result.Ok()
};

// Sees every packet that crosses the link, for --trace and tests.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void OnSent(std::span<const std::uint8_t> packet) = 0;
    virtual void OnReceived(std::span<const std::uint8_t> packet) = 0;
    virtual void OnFailed(LinkError error) = 0;
};

// Speaks the servo bus protocol over its CHid: one operation per
// instruction. The reports themselves are not for others to send: they
// would cut into an exchange.
// Servo instructions (ping, read, write) answer with a status packet;
// adapter instructions on the broadcast ID draw no reply.
//
// A link belongs to one thread: an exchange is a send and its reply, and a
// sequence of them (an identification, a group write, an upgrade) must not
// have another thread's exchange cut into it. Rather than a lock that every
// caller would have to hold around its sequences, the owner gives the link to
// one thread (BindToThisThread: the windows' link worker does on its first
// job), and an exchange asked from any other thread is refused with
// WrongThread, sending nothing. A link never bound (the command line, a test)
// is used from whichever thread holds it.
class CServoUsb {
public:
    explicit CServoUsb(std::unique_ptr<HidTransport> transport,
                       ServoRefusal refusal = ServoRefusal::Accepted);

    // Looks for the adapter; on the link's thread, since an adapter found
    // again replaces the device the exchanges use.
    OpenResult Open();
    // From now on only the calling thread may use the link.
    void BindToThisThread() { owner_ = std::this_thread::get_id(); }
    bool IsConnected() const { return hid_.IsConnected(); }
    std::string AdapterName() const { return hid_.AdapterName(); }

    LinkResult Ping(std::uint8_t id);
    // Reads out.size() registers (at most 122) into out.
    LinkResult Read(std::uint8_t id, std::uint8_t address, std::span<std::uint8_t> out);
    // Writes data (at most 121 bytes) from address on.
    LinkResult Write(std::uint8_t id, std::uint8_t address, std::span<const std::uint8_t> data);
    LinkResult AdapterCommand(std::uint8_t code);
    LinkResult PulseSetting(std::uint8_t setting, std::span<const std::uint8_t> data);
    BootReply BootData(std::span<const std::uint8_t> data);  // at most 122 bytes
    LinkResult Boot();

    void SetObserver(LinkObserver* observer);

private:
    // Sends the packet; Ok when every report went out.
    LinkResult Send(std::uint8_t id, std::uint8_t instr, std::span<const std::uint8_t> params);
    // A failed report as the exchange's result.
    LinkResult Fail(const ReportResult& report);
    // Sends and reads a status packet with expectedLen from expectedId (any ID
    // when expectedId is the broadcast ID). The reply's parameters go to
    // params when it is valid.
    LinkResult Exchange(std::uint8_t id, std::uint8_t instr, std::span<const std::uint8_t> params,
                        std::uint8_t expectedLen, std::span<std::uint8_t> replyParams);
    [[nodiscard]] LinkError Fail(LinkError error);

    // True when the link is not bound or bound to the calling thread.
    bool OnItsThread() const;

    CHid hid_;
    std::atomic<std::thread::id> owner_{};
    LinkObserver* observer_ = nullptr;
    const ServoRefusal refusal_;
};

}  // namespace quandor
