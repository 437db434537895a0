/*
 * Drives a CServoUsb at two levels. Over a scripted transport, the tests queue input payloads
 * before an exchange, run it, then compare the recorded feature reports and the number of reads
 * with exact expectations. Over a simulated adapter and servo, they check behaviour that needs an
 * answering device: late replies, an unplug, broadcast, thread ownership. The script and its
 * records live in a struct outside the transport, so a test can still reach them after the link
 * has taken the transport over.
 */
#include "link/servo_usb.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>

#include "link/scripted_transport.h"
#include "link/servo_status.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using testing::Bytes;
using testing::ScriptedTransport;
using testing::SimLink;

// The order of the members matters: the transport built for link keeps a reference to s, so s has
// to be constructed first and destroyed last.
struct ScriptedLink {
    ScriptedTransport::Shared s;
    CServoUsb link{std::make_unique<ScriptedTransport>(s)};
    // EXPECT and not ASSERT, because ASSERT returns from the function and gtest does not allow
    // that in a constructor.
    ScriptedLink() { EXPECT_TRUE(link.Open().opened); }

    // The packet as it went out: the payload of every report, joined.
    Bytes Sent() const {
        // Byte 0 of each report precedes the payload and is dropped. The zero padding of the last
        // report stays in, so expected strings may end in 00.
        Bytes out;
        for (const auto& r : s.features) out.insert(out.end(), r.begin() + 1, r.end());
        return out;
    }
};

// Spells a packet out with its checksum given by hand, for replies that must be faulty in one
// chosen place.
Bytes Hex(std::initializer_list<int> v) {
    return Bytes(v.begin(), v.end());
}

// The byte after the parameters is the inverted low byte of the sum from the ID on. For the ping
// 01 + 02 + 01 = 04, which gives FB; for the adapter command FE + 02 + 0A = 10A, of which 0A gives
// F5.
TEST(ServoUsbPackets, FramesTheDocumentedExamples) {
    {
        ScriptedLink l;
        // No reply is scripted: only the packet that went out counts here.
        static_cast<void>(l.link.Ping(1));
        EXPECT_EQ(HexBytes(l.Sent()), "FF FF 01 02 01 FB 00 00");
        EXPECT_EQ(l.s.reads, 1) << "a 6-byte reply is one report";
    }
    {
        ScriptedLink l;
        std::uint8_t out[3];
        // A full reply would be 9 bytes, 6 plus the three asked for, and so two reports. With
        // nothing queued the first read times out and the second is not tried.
        static_cast<void>(l.link.Read(1, 0, std::span(out, 3)));  // no reply scripted
        EXPECT_EQ(HexBytes(l.Sent()), "FF FF 01 04 02 00 03 F5");
        EXPECT_EQ(l.s.reads, 1) << "stops at the first report that times out";
    }
    {
        ScriptedLink l;
        EXPECT_TRUE(l.link.AdapterCommand(INST_PULSE_OFF).Ok());
        EXPECT_EQ(HexBytes(l.Sent()), "FF FF FE 02 0A F5 00 00");
        EXPECT_EQ(l.s.reads, 0) << "adapter commands draw no reply";
    }
}

// Reports carry 8 payload bytes. A write of 44 bytes has 7 bytes around its data (two of header,
// ID, LEN, instruction, address, checksum), so 51 bytes go out in seven reports, 56 with the
// padding.
TEST(ServoUsbPackets, LargestPacketsInUse) {
    ScriptedLink l;
    Bytes data(44, 0x11);
    testing::ScriptedTransport::QueueReply(l.s, testing::Packet(1, 0, {}));
    EXPECT_TRUE(l.link.Write(1, 6, std::span(data.data(), 44)).Ok());
    EXPECT_EQ(l.s.features.size(), 7u);
    EXPECT_EQ(l.Sent()[3], 47) << "LEN: address and 44 bytes, plus 2";
    EXPECT_EQ(l.Sent().size() - 5, 51u) << "51-byte packet, 5 zero bytes of padding";
    EXPECT_EQ(l.s.reads, 1);

    ScriptedLink b;
    Bytes block(70, 0x22);
    testing::ScriptedTransport::QueueReply(b.s, testing::Packet(1, 0, {6}));
    // A boot packet has no address byte: 6 + 70 = 76 bytes in ten reports, and LEN is 70 + 2. The
    // single parameter of the reply comes back as the answer.
    const BootReply reply = b.link.BootData(block);
    ASSERT_TRUE(reply.result.Ok());
    EXPECT_EQ(reply.answer, 6);
    EXPECT_EQ(b.s.features.size(), 10u) << "76 bytes";
    EXPECT_EQ(b.Sent()[3], 72) << "LEN";
    EXPECT_EQ(b.s.reads, 1) << "the 7-byte answer is one report";
}

TEST(ServoUsbPackets, AdapterCommandsNeedNoServo) {
    SimLink s(testing::Options([](auto& o) { o.servoPresent = false; }));
    for (std::uint8_t code : {INST_PULSE_MODE, INST_PULSE_ON, INST_PULSE_OFF, INST_BUS_MODE})
        EXPECT_TRUE(s.link->AdapterCommand(code).Ok());
    // Low byte first: 0x05DC is 1500, the width the simulator must end up with.
    const std::uint8_t width[2] = {0xDC, 0x05};
    EXPECT_TRUE(s.link->PulseSetting(PULSE_WIDTH, std::span(width, 2)).Ok());
    EXPECT_EQ(s.sim->Pulse().width, 1500);
}

// One reply to a ping and the verdict expected on it. PrintTo lets gtest show the name instead of
// the raw bytes of the struct.
struct ReplyCase {
    const char* name;
    std::uint8_t askId;
    Bytes reply;  // empty: nothing comes
    // 1 if the ping succeeds, 0 if it fails.
    int expected;
    LinkError error;
    friend void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }
};

class PingReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PingReplies, AreCheckedBeforeTheyCount) {
    const ReplyCase& c = GetParam();
    ScriptedLink l;
    if (!c.reply.empty()) ScriptedTransport::QueueReply(l.s, c.reply);
    const LinkResult r = l.link.Ping(c.askId);
    EXPECT_EQ(r.Ok() ? 1 : 0, c.expected);
    EXPECT_EQ(r.error, c.error) << Describe(r.error);
}

// Each faulty reply is wrong in one respect only, so the error names the check that caught it. For
// ID 5 the right checksum is F8 (5 + 2 + 0 = 7, inverted): the bad header keeps F8, and the bad
// checksum is one off. The other length has LEN 3 where a ping's reply has 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PingReplies,
    ::testing::Values(
        ReplyCase{"good", 5, testing::Packet(5, 0, {}), 1, LinkError::None},
        ReplyCase{"broadcast_takes_any_id", BROADCAST_ID, testing::Packet(9, 0, {}), 1,
                  LinkError::None},
        ReplyCase{"error_byte_is_not_a_failure", 5, testing::Packet(5, kErrorOverload, {}), 1,
                  LinkError::None},
        ReplyCase{"other_id", 5, testing::Packet(6, 0, {}), 0, LinkError::WrongId},
        ReplyCase{"bad_header", 5, Hex({0xFF, 0xFE, 5, 2, 0, 0xF8}), 0, LinkError::WrongHeader},
        ReplyCase{"bad_checksum", 5, Hex({0xFF, 0xFF, 5, 2, 0, 0xF7}), 0, LinkError::WrongChecksum},
        ReplyCase{"other_length", 5, testing::Packet(5, 0, {1}), 0, LinkError::WrongLength},
        ReplyCase{"no_reply", 5, {}, 0, LinkError::Timeout}),
    [](const auto& info) { return std::string(info.param.name); });

// The command line counts a valid reply with a non-zero error byte as a
// failed exchange; the windows (above) do not. Only a valid reply can be a
// refusal: a bad one stays the fault it is.
TEST(ServoUsb, ALinkThatCountsRefusalsFailsOnTheErrorByte) {
    // Built by hand because ScriptedLink leaves the refusal policy at its default.
    ScriptedTransport::Shared s;
    CServoUsb link(std::make_unique<ScriptedTransport>(s), ServoRefusal::Failure);
    ASSERT_TRUE(link.Open().opened);
    ScriptedTransport::QueueReply(s, testing::Packet(1, kErrorRange, {0x55}));
    std::uint8_t out[1] = {0};
    const LinkResult refused = link.Read(1, 9, out);
    EXPECT_EQ(refused.error, LinkError::Refused);
    EXPECT_EQ(out[0], 0) << "a refused read hands over no bytes";
    EXPECT_EQ(Describe(refused), "refused by servo 1: range error (error byte 0x08)");

    // This reply carries the range error and a checksum one off (1 + 2 + 8 = 0B, so F4 would be
    // right). The checksum has to win, since the error byte of a damaged reply means nothing.
    ScriptedTransport::QueueReply(s, Hex({0xFF, 0xFF, 1, 2, kErrorRange, 0xF3}));
    EXPECT_EQ(link.Ping(1).error, LinkError::WrongChecksum);
    ScriptedTransport::QueueReply(s, testing::Packet(1, 0, {}));
    EXPECT_TRUE(link.Ping(1).Ok());
}

TEST(ServoUsb, BroadcastPingTellsTheServosId) {
    SimLink s(testing::Options([](auto& o) { o.id = 42; }));
    const LinkResult r = s.link->Ping(BROADCAST_ID);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.replyId, 42);
}

TEST(ServoUsb, ReadReturnsTheBytesOrMinusOne) {
    ScriptedLink l;
    // Nine bytes, queued as payloads of 8 and 1: the last data byte ends the first report and the
    // checksum comes alone in the second, so the link has to join two reads.
    ScriptedTransport::QueueReply(l.s, testing::Packet(1, 0, {0x00, 0x01, 0x14}));
    std::uint8_t out[3] = {};
    EXPECT_TRUE(l.link.Read(1, 0, std::span(out, 3)).Ok());
    EXPECT_EQ(out[2], 0x14);

    ScriptedLink shortReply;
    ScriptedTransport::QueueReply(shortReply.s, testing::Packet(1, 0, {0x00, 0x01}));  // LEN 4
    EXPECT_FALSE(shortReply.link.Read(1, 0, std::span(out, 3)).Ok());
}

// The counts are chosen by the LEN they lead to, 125 in each case: 123 + 2 in the reply to the
// read, 122 + 3 in the write with its address, 123 + 2 in the boot packet.
TEST(ServoUsb, CountsTooLargeForOnePacketAreRefusedUnsent) {
    ScriptedLink l;
    Bytes big(130);
    EXPECT_FALSE(l.link.Read(1, 0, std::span(big.data(), 123)).Ok());
    EXPECT_EQ(l.link.Write(1, 0, std::span(big).first(122)).error, LinkError::BadArgument);
    EXPECT_EQ(l.link.BootData(std::span(big).first(123)).result.error, LinkError::BadArgument);
    EXPECT_TRUE(l.s.features.empty());
}

TEST(ServoUsb, RefusedSendFailsWithoutWaitingForAReply) {
    ScriptedLink l;
    // A refused report is not recorded, so the count stays at 0 and every later report is refused
    // too, the adapter command's included.
    l.s.refuseFeatureAt = 0;
    EXPECT_EQ(l.link.Ping(1).error, LinkError::SendRefused);
    EXPECT_EQ(l.s.reads, 0);
    EXPECT_FALSE(l.link.AdapterCommand(INST_PULSE_ON).Ok());
}

TEST(ServoUsb, LateReplyDoesNotPoisonTheNextExchange) {
    SimLink s(testing::Options([](auto& o) { o.lateReply = 1; }));
    EXPECT_EQ(s.link->Ping(BROADCAST_ID).error, LinkError::Timeout);
    // The first reply has arrived by now; it is thrown away before the next
    // request, so this read gets its own reply.
    std::uint8_t out[3] = {};
    // Had the ping's late reply been taken for this one, its LEN of 2 would not match the 5 that
    // three bytes need.
    EXPECT_TRUE(s.link->Read(1, 0, std::span(out, 3)).Ok());
    EXPECT_EQ(out[2], 0x14);
}

TEST(ServoUsb, UnplugKeepsConnectedButEveryExchangeFails) {
    SimLink s(testing::Options(
        [](auto& o) { o.unplugAfter = 2; }));  // the ping and its reply get through
    ASSERT_TRUE(s.link->Ping(1).Ok());
    std::uint8_t out[50];
    EXPECT_FALSE(s.link->Read(1, 0, std::span(out, 50)).Ok());
    EXPECT_FALSE(s.link->Ping(1).Ok());
    EXPECT_FALSE(s.link->AdapterCommand(INST_PULSE_ON).Ok());
    // IsConnected does not follow the loss of the device. A caller learns of it from the results
    // of the exchanges.
    EXPECT_EQ(s.link->IsConnected(), 1);
}

// A link given to one thread refuses another's exchanges without sending,
// so that nothing cuts into the owner's sequences; one never given to a
// thread is used by whichever thread holds it.
TEST(ServoUsb, ALinkGivenToAThreadRefusesTheOthers) {
    SimLink s;
    std::thread([&] { EXPECT_TRUE(s.link->Ping(1).Ok()) << "not bound yet"; }).join();
    s.link->BindToThisThread();
    // Drops the first thread's ping from the log, so that an empty log below proves the refused
    // calls sent nothing.
    s.sim->ClearLog();
    std::thread([&] {
        EXPECT_EQ(s.link->Ping(1).error, LinkError::WrongThread);
        EXPECT_EQ(s.link->AdapterCommand(INST_PULSE_ON).error, LinkError::WrongThread);
        EXPECT_EQ(s.link->BootData(std::vector<std::uint8_t>(3)).result.error,
                  LinkError::WrongThread);
        EXPECT_FALSE(s.link->Open().opened);
    }).join();
    EXPECT_TRUE(s.sim->Received().empty());
    EXPECT_TRUE(s.link->Ping(1).Ok()) << "the owner's own exchange";
}

}  // namespace
}  // namespace quandor
