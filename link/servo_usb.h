#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "link/chid.h"
#include "link/instructions.h"
#include "link/packet.h"

namespace quandor {

// Why the last exchange failed; kept for messages and the trace, never as a
// result code of the operations themselves.
enum class LinkError {
    None,
    BadArgument,  // a count too large for one packet
    NotConnected,
    SendRefused,  // the adapter refused a feature report
    Timeout,      // an input report did not come within 500 ms
    WrongHeader,
    WrongLength,
    WrongId,
    WrongChecksum,
};

const char* Describe(LinkError error);

// Sees every packet that crosses the link, for --trace and tests.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void OnSent(std::span<const std::uint8_t> packet) = 0;
    virtual void OnReceived(std::span<const std::uint8_t> packet) = 0;
    virtual void OnFailed(LinkError error) = 0;
};

// Speaks the servo bus protocol over CHid: one operation per instruction.
// Servo instructions (ping, read, write) answer with a status packet;
// adapter instructions on the broadcast ID draw no reply.
//
// Every operation holds the link's lock from its send to the end of its
// receive, so exchanges from several threads never interleave. A caller that
// needs several exchanges in a row without another thread in between takes
// Hold() around them.
class CServoUsb : public CHid {
public:
    explicit CServoUsb(std::unique_ptr<HidTransport> transport);

    int PingServo(std::uint8_t id);  // 1 or 0
    // n bytes into out (n) or -1; n at most 122.
    int ReadServo(std::uint8_t id, std::uint8_t address, std::uint8_t n, std::uint8_t* out);
    // 1 or 0; n at most 121.
    int WriteServo(std::uint8_t id, std::uint8_t address, std::uint8_t n, const std::uint8_t* data);
    int SendAdapterCommand(std::uint8_t code);  // 1 when sent, else 0
    int SetPulseParam(std::uint8_t setting, std::uint8_t n, const std::uint8_t* data);  // 1 or 0
    // The bootloader's answer byte (0..255) or -1; n at most 122.
    int SendBootData(std::uint8_t n, const std::uint8_t* data);
    void EnterBoot();

    std::uint8_t LastReplyId() const { return replyId_; }
    std::uint8_t LastReplyError() const { return replyError_; }
    LinkError LastError() const { return lastError_; }

    void SetObserver(LinkObserver* observer);
    std::unique_lock<std::recursive_mutex> Hold() { return std::unique_lock(mutex_); }

private:
    // Sends the packet; 1 when every report went out.
    int Send(std::uint8_t id, std::uint8_t instr, std::span<const std::uint8_t> params);
    // Sends and reads a status packet with expectedLen from expectedId (any ID
    // when expectedId is the broadcast ID). 1 on a valid reply.
    int Exchange(std::uint8_t id, std::uint8_t instr, std::span<const std::uint8_t> params,
                 std::uint8_t expectedLen);
    int Fail(LinkError error);

    std::recursive_mutex mutex_;
    LinkObserver* observer_ = nullptr;
    LinkError lastError_ = LinkError::None;

    // The last status packet received.
    std::uint8_t header1_ = 0xFF;
    std::uint8_t header2_ = 0xFF;
    std::uint8_t replyId_ = 0;
    std::uint8_t paramCount_ = 0;
    std::uint8_t replyError_ = 0;
    std::uint8_t checksum_ = 0;
    std::uint8_t params_[kPacketBuffer] = {};
};

}  // namespace quandor
