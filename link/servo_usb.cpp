/*
 * Turns each servo or adapter operation into one packet sent as HID reports and, where a reply is
 * expected, reads that reply and checks it. The instruction methods first check the calling
 * thread, then go through Exchange, which sends and waits for a status packet, or through Send
 * alone. Failures found after the thread check pass through Fail, which tells the observer before
 * the error is returned. A call from the wrong thread is turned away without reaching the observer
 * or the device.
 */
#include "link/servo_usb.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "link/servo_status.h"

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
        case LinkError::Unplugged:
            return "adapter unplugged";
        case LinkError::Timeout:
            return "timeout";
        case LinkError::ReadFailed:
            return "reading the reply failed";
        case LinkError::WrongHeader:
            return "bad reply: wrong header";
        case LinkError::WrongLength:
            return "bad reply: wrong length";
        case LinkError::WrongId:
            return "bad reply: wrong ID";
        case LinkError::WrongChecksum:
            return "bad reply: wrong checksum";
        case LinkError::Refused:
            return "refused by the servo";
        case LinkError::WrongThread:
            return "asked from a thread other than the link's";
    }
    return "unknown";
}

std::string Describe(const LinkResult& result) {
    if (result.error != LinkError::Refused) {
        std::string text = Describe(result.error);
        if (!result.problem.empty()) text += " (" + result.problem + ")";
        return text;
    }
    // The text has a fixed length, " (error byte 0xFF)", which takes 19 bytes with its terminator.
    char byte[24];
    std::snprintf(byte, sizeof byte, " (error byte 0x%02X)", result.servoError);
    return "refused by servo " + std::to_string(result.replyId) + ": " +
           DescribeServoError(result.servoError) + byte;
}

namespace {
// Puts the register address or setting number in front of the data, since both travel in one
// parameter block. That byte counts toward kMaxParams, so the data may be at most one byte shorter
// than the limit.
std::vector<std::uint8_t> WithFirst(std::uint8_t first, std::span<const std::uint8_t> rest) {
    std::vector<std::uint8_t> params;
    params.reserve(rest.size() + 1);
    params.push_back(first);
    params.insert(params.end(), rest.begin(), rest.end());
    return params;
}
}  // namespace

CServoUsb::CServoUsb(std::unique_ptr<HidTransport> transport, ServoRefusal refusal)
    : hid_(std::move(transport)), refusal_(refusal) {}

void CServoUsb::SetObserver(LinkObserver* observer) {
    observer_ = observer;
}

bool CServoUsb::OnItsThread() const {
    // Loaded once, so that both comparisons see the same owner even while another thread is
    // binding the link. A default id stands for no thread and means unbound.
    const std::thread::id owner = owner_;
    return owner == std::thread::id() || owner == std::this_thread::get_id();
}

OpenResult CServoUsb::Open() {
    if (!OnItsThread()) return {false, Describe(LinkError::WrongThread)};
    return hid_.Open();
}

LinkError CServoUsb::Fail(LinkError error) {
    if (observer_) observer_->OnFailed(error);
    return error;
}

// Translates a transport status into a link error. Ok yields a default result and skips the
// observer, so a report result can be passed through here whether it succeeded or not.
LinkResult CServoUsb::Fail(const ReportResult& report) {
    LinkError error = LinkError::None;
    switch (report.status) {
        case ReportResult::Status::Ok:
            return {};
        case ReportResult::Status::NotConnected:
            error = LinkError::NotConnected;
            break;
        case ReportResult::Status::Refused:
            error = LinkError::SendRefused;
            break;
        case ReportResult::Status::Timeout:
            error = LinkError::Timeout;
            break;
        case ReportResult::Status::ReadFailed:
            error = LinkError::ReadFailed;
            break;
        case ReportResult::Status::Gone:
            error = LinkError::Unplugged;
            break;
    }
    LinkResult result{Fail(error)};
    result.problem = report.problem;
    return result;
}

LinkResult CServoUsb::Send(std::uint8_t id, std::uint8_t instr,
                           std::span<const std::uint8_t> params) {
    // The size check comes first because the memcpy into the fixed buffer below has no bound of
    // its own.
    if (params.size() > kMaxParams) return {Fail(LinkError::BadArgument)};
    if (!hid_.IsConnected()) return {Fail(LinkError::NotConnected)};

    // Built in a zero-filled buffer so the padding of the last report is zero.
    std::uint8_t buffer[kPacketBuffer] = {};
    const std::vector<std::uint8_t> packet = BuildPacket(id, instr, params);
    std::memcpy(buffer, packet.data(), packet.size());

    // A reply that came after its request had timed out is still waiting;
    // without this it would be read as the start of this request's reply.
    hid_.DiscardPendingInput();
    // The observer hears of the packet before the reports go out, so an OnSent may be followed by
    // OnFailed for the same packet.
    if (observer_) observer_->OnSent(packet);
    return Fail(hid_.SendReports(buffer, static_cast<std::uint8_t>(packet.size())));
}

LinkResult CServoUsb::Exchange(std::uint8_t id, std::uint8_t instr,
                               std::span<const std::uint8_t> params, std::uint8_t expectedLen,
                               std::span<std::uint8_t> replyParams) {
    // A packet that did not go out draws no reply: waiting for one would
    // only add a timeout to a failure already known.
    LinkResult result = Send(id, instr, params);
    // Send has already told the observer, so the failure is returned as it is; another Fail would
    // report it twice.
    if (!result.Ok()) return result;

    // Whole reports arrive, so the buffer holds the last one in full.
    std::uint8_t in[kPacketBuffer + HidTransport::kPayload] = {};
    // expectedLen counts the error byte, the parameters and the checksum; the two header bytes,
    // the ID and the length byte are the other four. A read of 2 registers has expectedLen 4 and
    // takes 8 bytes.
    const auto total = static_cast<std::uint8_t>(expectedLen + 4);
    if (const ReportResult received = hid_.ReceiveReports(in, total); !received.Ok())
        return Fail(received);
    if (observer_) observer_->OnReceived(std::span(in, total));

    // Filled in before the checks, so a failed result carries these bytes too; they mean something
    // only once the checksum has matched.
    result.replyId = in[offset::kId];
    result.servoError = in[offset::kError];
    const std::uint8_t len = in[offset::kLength];
    const std::size_t paramCount = expectedLen - 2u;
    // The first check that fails names the error, and the order matters. The length is compared
    // before the checksum, so the checksum's range is known to lie within the bytes received: with
    // len 4 it covers 5 bytes from the ID on and is compared with the byte after the two
    // parameters. The error byte is judged only after the checksum, and replyParams is written
    // only when every check has passed.
    if (in[offset::kHeader] != 0xFF || in[offset::kHeader + 1] != 0xFF)
        result.error = Fail(LinkError::WrongHeader);
    else if (len != expectedLen)
        result.error = Fail(LinkError::WrongLength);
    else if (id != BROADCAST_ID && result.replyId != id)
        result.error = Fail(LinkError::WrongId);
    else if (PacketChecksum(std::span(in + offset::kId, len + 1u)) !=
             in[offset::kParams + paramCount])
        result.error = Fail(LinkError::WrongChecksum);
    else if (result.servoError != 0 && refusal_ == ServoRefusal::Failure)
        result.error = Fail(LinkError::Refused);
    else if (!replyParams.empty())
        std::memcpy(replyParams.data(), in + offset::kParams,
                    std::min(paramCount, replyParams.size()));
    return result;
}

LinkResult CServoUsb::Ping(std::uint8_t id) {
    if (!OnItsThread()) return {LinkError::WrongThread};
    // Length 2 is a status packet without parameters: the error byte and the checksum.
    return Exchange(id, INST_PING, {}, 2, {});
}

LinkResult CServoUsb::Read(std::uint8_t id, std::uint8_t address, std::span<std::uint8_t> out) {
    if (!OnItsThread()) return {LinkError::WrongThread};
    // Send cannot catch this, as it sees only the two parameter bytes below. Without the check the
    // casts to one byte would wrap, and 256 registers would be asked for as 0.
    if (out.size() > kMaxParams) return {Fail(LinkError::BadArgument)};
    const std::uint8_t params[2] = {address, static_cast<std::uint8_t>(out.size())};
    return Exchange(id, INST_READ, params, static_cast<std::uint8_t>(out.size() + 2), out);
}

LinkResult CServoUsb::Write(std::uint8_t id, std::uint8_t address,
                            std::span<const std::uint8_t> data) {
    if (!OnItsThread()) return {LinkError::WrongThread};
    return Exchange(id, INST_WRITE, WithFirst(address, data), 2, {});
}

LinkResult CServoUsb::AdapterCommand(std::uint8_t code) {
    if (!OnItsThread()) return {LinkError::WrongThread};
    // Nothing is read back, so Ok means only that the reports went out, not that the command took
    // effect. The same holds for PulseSetting and Boot.
    return Send(BROADCAST_ID, code, {});
}

LinkResult CServoUsb::PulseSetting(std::uint8_t setting, std::span<const std::uint8_t> data) {
    if (!OnItsThread()) return {LinkError::WrongThread};
    return Send(BROADCAST_ID, INST_PULSE_SET, WithFirst(setting, data));
}

BootReply CServoUsb::BootData(std::span<const std::uint8_t> data) {
    BootReply reply;
    if (!OnItsThread()) {
        reply.result.error = LinkError::WrongThread;
        return reply;
    }
    // With the broadcast ID the reply's ID is not compared. Length 3 is the error byte, one answer
    // byte and the checksum; the answer stays 0 when the exchange fails.
    reply.result = Exchange(BROADCAST_ID, INST_BOOT_DATA, data, 3, std::span(&reply.answer, 1));
    return reply;
}

LinkResult CServoUsb::Boot() {
    if (!OnItsThread()) return {LinkError::WrongThread};
    return Send(BROADCAST_ID, INST_BOOT_ENTER, {});
}

}  // namespace quandor
