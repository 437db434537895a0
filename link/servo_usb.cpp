#include "link/servo_usb.h"

#include <cstring>
#include <vector>

namespace quandor {

const char* Describe(LinkError error) {
    switch (error) {
        case LinkError::None:
            return "ok";
        case LinkError::BadArgument:
            return "too many bytes for one packet";
        case LinkError::NotConnected:
            return "adapter not connected";
        case LinkError::SendRefused:
            return "report refused";
        case LinkError::Timeout:
            return "timeout";
        case LinkError::WrongHeader:
            return "bad reply: wrong header";
        case LinkError::WrongLength:
            return "bad reply: wrong length";
        case LinkError::WrongId:
            return "bad reply: wrong ID";
        case LinkError::WrongChecksum:
            return "bad reply: wrong checksum";
    }
    return "unknown";
}

CServoUsb::CServoUsb(std::unique_ptr<HidTransport> transport) : CHid(std::move(transport)) {}

void CServoUsb::SetObserver(LinkObserver* observer) {
    auto lock = Hold();
    observer_ = observer;
}

int CServoUsb::Fail(LinkError error) {
    lastError_ = error;
    if (observer_) observer_->OnFailed(error);
    return 0;
}

int CServoUsb::Send(std::uint8_t id, std::uint8_t instr, std::span<const std::uint8_t> params) {
    lastError_ = LinkError::None;
    if (params.size() > kMaxParams) return Fail(LinkError::BadArgument);
    if (!IsConnected()) return Fail(LinkError::NotConnected);

    // Built in a zero-filled buffer so the padding of the last report is zero.
    std::uint8_t buffer[kPacketBuffer] = {};
    const std::vector<std::uint8_t> packet = BuildPacket(id, instr, params);
    std::memcpy(buffer, packet.data(), packet.size());

    // A reply that came after its request had timed out is still waiting;
    // without this it would be read as the start of this request's reply.
    DiscardPendingInput();
    if (observer_) observer_->OnSent(packet);
    if (SendReports(buffer, static_cast<std::uint8_t>(packet.size())) != 0)
        return Fail(LinkError::SendRefused);
    return 1;
}

int CServoUsb::Exchange(std::uint8_t id, std::uint8_t instr, std::span<const std::uint8_t> params,
                        std::uint8_t expectedLen) {
    // A packet that did not go out draws no reply: waiting for one would
    // only add a timeout to a failure already known.
    if (!Send(id, instr, params)) return 0;

    std::uint8_t in[kPacketBuffer + 7] = {};
    const std::uint8_t total = static_cast<std::uint8_t>(expectedLen + 4);
    if (ReceiveReports(in, total) != 0) return Fail(LinkError::Timeout);

    header1_ = in[0];
    header2_ = in[1];
    replyId_ = in[2];
    const std::uint8_t len = in[3];
    replyError_ = in[4];
    if (observer_) observer_->OnReceived(std::span(in, total));

    if (in[0] != 0xFF || in[1] != 0xFF) return Fail(LinkError::WrongHeader);
    if (len != expectedLen) return Fail(LinkError::WrongLength);
    if (id != BROADCAST_ID && in[2] != id) return Fail(LinkError::WrongId);

    paramCount_ = static_cast<std::uint8_t>(len - 2);
    std::memcpy(params_, in + 5, paramCount_);
    checksum_ = in[5 + paramCount_];
    if (PacketChecksum(std::span(in + 2, len + 1u)) != checksum_)
        return Fail(LinkError::WrongChecksum);
    return 1;
}

int CServoUsb::PingServo(std::uint8_t id) {
    auto lock = Hold();
    return Exchange(id, INST_PING, {}, 2);
}

int CServoUsb::ReadServo(std::uint8_t id, std::uint8_t address, std::uint8_t n, std::uint8_t* out) {
    auto lock = Hold();
    if (n > kMaxParams) {
        Fail(LinkError::BadArgument);
        return -1;
    }
    const std::uint8_t params[2] = {address, n};
    if (!Exchange(id, INST_READ, params, static_cast<std::uint8_t>(n + 2))) return -1;
    std::memcpy(out, params_, paramCount_);
    return paramCount_;
}

int CServoUsb::WriteServo(std::uint8_t id, std::uint8_t address, std::uint8_t n,
                          const std::uint8_t* data) {
    auto lock = Hold();
    std::vector<std::uint8_t> params(n + 1u);
    params[0] = address;
    if (n) std::memcpy(params.data() + 1, data, n);
    return Exchange(id, INST_WRITE, params, 2);
}

int CServoUsb::SendAdapterCommand(std::uint8_t code) {
    auto lock = Hold();
    return Send(BROADCAST_ID, code, {});
}

int CServoUsb::SetPulseParam(std::uint8_t setting, std::uint8_t n, const std::uint8_t* data) {
    auto lock = Hold();
    std::vector<std::uint8_t> params(n + 1u);
    params[0] = setting;
    if (n) std::memcpy(params.data() + 1, data, n);
    return Send(BROADCAST_ID, INST_PULSE_SET, params);
}

int CServoUsb::SendBootData(std::uint8_t n, const std::uint8_t* data) {
    auto lock = Hold();
    if (!Exchange(BROADCAST_ID, INST_BOOT_DATA, std::span(data, n), 3)) return -1;
    return params_[0];
}

void CServoUsb::EnterBoot() {
    auto lock = Hold();
    Send(BROADCAST_ID, INST_BOOT_ENTER, {});
}

}  // namespace quandor
