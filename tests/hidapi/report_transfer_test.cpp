/*
 * Checks how packets are cut into feature reports and put together again from input reports,
 * through the real transport and the fake hidapi. The fixture opens one adapter before each of its
 * tests and drops the link before the leak checks; tests then queue input, make one or more calls
 * on the link and read the fake's record of reports and read timeouts. Since the fake never
 * sleeps, waiting is judged by the timeout a read was given, not by elapsed time. The last tests
 * use the bare transport to cover unplugging and a transport that was never opened.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

#include "link/chid.h"
#include "link/hidapi/hidapi_transport.h"
#include "link/packet.h"
#include "link/servo_usb.h"
#include "tests/hidapi/fake_hidapi_test.h"

namespace quandor {
namespace {

using ::testing::ElementsAreArray;
using Bytes = std::vector<std::uint8_t>;

// Rising values make a lost, repeated or swapped byte visible. Counting(8, 101) gives 101 to 108.
Bytes Counting(std::size_t n, std::uint8_t first = 1) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// One adapter on the machine, opened through the real transport: by the
// reports (CHid) or by the servo link above them (CServoUsb).
template <class Link>
class OpenAdapter : public FakeHidapiTest {
protected:
    void SetUp() override {
        // The base clears the fake, so it must run before the adapter is added.
        FakeHidapiTest::SetUp();
        fakehid::Devices() = {{.path = "/dev/hidraw3"}};
        link_ = std::make_unique<Link>(std::make_unique<HidapiTransport>());
        // A fatal failure here keeps the test body from running on a link that is not open.
        ASSERT_TRUE(link_->Open().opened);
    }

    void TearDown() override {
        // The link goes first, because the base's TearDown counts its handle as left open.
        link_.reset();
        FakeHidapiTest::TearDown();
    }

    static fakehid::Device& Adapter() { return fakehid::Devices()[0]; }
    // Appends, so reports queued by several calls arrive in the order of the calls.
    static void Queue(const std::vector<fakehid::InputReport>& reports) {
        Adapter().input.insert(Adapter().input.end(), reports.begin(), reports.end());
    }

    std::unique_ptr<Link> link_;
};

using AdapterReports = OpenAdapter<CHid>;
using AdapterLink = OpenAdapter<CServoUsb>;

struct SendCase {
    std::uint8_t length;
    // The length divided by 8 and rounded up: 51 bytes need 7 reports, and 0 bytes need none.
    std::size_t reports;
    Bytes last;  // the last report as sent, report ID included

    friend void PrintTo(const SendCase& c, std::ostream* os) { *os << "length " << +c.length; }
};

class SendReports : public AdapterReports, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendReports, SendsNineByteFeatureReportsWithReportIdZero) {
    const SendCase& c = GetParam();
    // Bytes past the length must not leak into the padding.
    Bytes data(kPacketBuffer, 0xEE);
    std::iota(data.begin(), data.begin() + c.length, std::uint8_t{1});

    ASSERT_TRUE(link_->SendReports(data.data(), c.length).Ok());
    const auto& sent = fakehid::Calls().features;
    ASSERT_EQ(sent.size(), c.reports);
    Bytes payload;
    // Strips the report ID from each report and joins the rest, so the payload can be compared
    // with the data in one go.
    for (const auto& report : sent) {
        ASSERT_EQ(report.bytes.size(), 9u);
        EXPECT_EQ(report.bytes[0], 0);
        payload.insert(payload.end(), report.bytes.begin() + 1, report.bytes.end());
    }
    if (c.reports) {
        EXPECT_EQ(sent.back().bytes, c.last);
    }
    // The payload may be longer than the data by its padding, which the comparison with the last
    // report covers. For length 0 both ranges are empty and count as equal.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.length, payload.begin()));
}

// Length 51 is six full reports and 3 bytes more, so the last report holds the ID, then 49, 50, 51
// and five zeros. Lengths 8 and 9 stand on either side of the step to a second report.
INSTANTIATE_TEST_SUITE_P(Lengths, SendReports,
                         ::testing::Values(SendCase{0, 0, {}},
                                           SendCase{6, 1, {0, 1, 2, 3, 4, 5, 6, 0, 0}},
                                           SendCase{8, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                                           SendCase{9, 2, {0, 9, 0, 0, 0, 0, 0, 0, 0}},
                                           SendCase{51, 7, {0, 49, 50, 51, 0, 0, 0, 0, 0}}));

TEST_F(AdapterReports, RefusedFeatureReportEndsThePacket) {
    // Counted from 0, so the third report is the first one refused.
    Adapter().refuseFeatureFrom = 2;
    const Bytes data = Counting(51);
    const ReportResult r = link_->SendReports(data.data(), 51);
    EXPECT_EQ(r.status, ReportResult::Status::Refused) << "the adapter is still there";
    EXPECT_EQ(r.problem, "a device error") << "hidapi's reason goes up with it";
    const auto& sent = fakehid::Calls().features;
    // The packet would take seven reports. The sending stops at the refused one, without trying it
    // again or going on to the rest.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[1].accepted);
    EXPECT_FALSE(sent[2].accepted);
}

struct ReceiveCase {
    const char* name;
    std::vector<Bytes> input;  // reports as hidapi hands them over
    std::uint8_t length;
    ReportResult::Status result;
    Bytes out;  // the start of out afterwards; 0xAA was never written
    bool gone = false;

    friend void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }
};

class ReceiveReports : public AdapterReports, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(ReceiveReports, TakesTheFirstEightBytesOfEachReportAsPayload) {
    const ReceiveCase& c = GetParam();
    // The reports are queued with no feature report to wait for, so they can be read at once.
    for (const Bytes& report : c.input) Adapter().input.push_back({report});
    Adapter().gone = c.gone;

    Bytes out(kPacketBuffer + 7, 0xAA);
    EXPECT_EQ(link_->ReceiveReports(out.data(), c.length).status, c.result);
    EXPECT_THAT(Bytes(out.begin(), out.begin() + c.out.size()), ElementsAreArray(c.out));
    // Every read that waits waits the reply's time; one that does not is the
    // look at the handle after a failure.
    for (const auto& read : fakehid::Calls().reads) {
        if (read.timeoutMs != 0) {
            EXPECT_EQ(read.timeoutMs, CHid::kTimeoutMs);
        }
    }
    // The first read has to be a waiting one; the loop above would also pass if none of them
    // waited.
    EXPECT_EQ(fakehid::Calls().reads.front().timeoutMs, CHid::kTimeoutMs);
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The size must be a multiple of 8, since each step takes eight bytes and would otherwise run past
// the end.
std::vector<Bytes> Split(const Bytes& bytes) {
    std::vector<Bytes> reports;
    for (std::size_t at = 0; at < bytes.size(); at += 8)
        reports.emplace_back(bytes.begin() + at, bytes.begin() + at + 8);
    return reports;
}

using Status = ReportResult::Status;
// A timeout keeps what had arrived: the first eight bytes are in out and the next eight still hold
// 0xAA. Of a 64-byte report bytes 9 to 64 are dropped, so the second report's 101 lands at offset
// 8. The unplugged case has a report waiting, yet out stays untouched.
const ReceiveCase kReceiveCases[] = {
    {"SevenReportsGiveFiftySixBytes", Split(Counting(56)), 56, Status::Ok, Counting(56)},
    {"SecondReportTimesOut",
     {Counting(8)},
     16,
     Status::Timeout,
     Concat(Counting(8), Bytes(8, 0xAA))},
    {"ShortReportIsZeroFilled", {{1, 2, 3}}, 8, Status::Ok, {1, 2, 3, 0, 0, 0, 0, 0, 0xAA}},
    {"LongReportGivesItsFirstEightBytes",
     {Counting(64), Counting(8, 101)},
     16,
     Status::Ok,
     Concat(Counting(8), Counting(8, 101))},
    {"UnpluggedAdapterFailsAtOnce", {Counting(8)}, 8, Status::Gone, Bytes(8, 0xAA), true},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveReports, ::testing::ValuesIn(kReceiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AdapterLink, LateReplyIsDroppedBeforeTheNextRequest) {
    const std::uint8_t stale[] = {0x10, 0x20, 0x30, 0x40};
    Queue(AsInputReports(BuildPacket(1, 0, stale)));  // two reports, already waiting
    // Held back until the request has been taken. Were it already waiting, the dropping would
    // throw it away with the stale reports.
    Queue(AsInputReports(BuildPacket(1, 0, {}), 1));  // the ping's own reply

    EXPECT_TRUE(link_->Ping(1).Ok());
    EXPECT_TRUE(Adapter().input.empty());
    // Dropping must not wait for input that is not there.
    const auto& reads = fakehid::Calls().reads;
    // Two reads take the stale reports, a third finds nothing and ends the dropping, and the
    // fourth gets the reply.
    ASSERT_EQ(reads.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(reads[i].timeoutMs, 0) << i;
}

TEST_F(AdapterLink, ReplyToAMultiReportWriteIsReadAfterTheLastReport) {
    const Bytes table = Counting(44);
    // The reply appears only after seven feature reports, so a link that read it any sooner would
    // get a timeout and the write would fail.
    Queue(AsInputReports(BuildPacket(1, 0, {}), 7));

    EXPECT_TRUE(link_->Write(1, 6, std::span(table.data(), 44)).Ok());
    EXPECT_EQ(fakehid::Calls().features.size(), 7u);
}

TEST_F(AdapterLink, UnpluggedAdapterFailsEachExchangeWithoutWaiting) {
    Adapter().gone = true;
    // The second round shows that a failed exchange does not change the answer of the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(link_->Ping(1).error, LinkError::Unplugged);
    }
    // The failure does not close the link by itself, so being connected is no proof that the
    // adapter is still there.
    EXPECT_TRUE(link_->IsConnected());
    // No exchange may reach the read that waits for a reply.
    for (const auto& read : fakehid::Calls().reads) EXPECT_EQ(read.timeoutMs, 0);
}

// A look asks the handle with a read that does not wait, sending nothing. A
// device pulled and put back at the same path is a new device: the old
// handle stays gone until the transport is opened again.
TEST_F(FakeHidapiTest, ALookAsksTheHandleAndAReplugNeedsANewOne) {
    fakehid::Devices() = {{.path = "/dev/hidraw3"}};
    HidapiTransport transport;
    EXPECT_EQ(transport.Look(), HidTransport::Presence::Closed);
    ASSERT_TRUE(transport.Open().opened);
    EXPECT_EQ(transport.Look(), HidTransport::Presence::Here);
    fakehid::Devices()[0].gone = true;
    EXPECT_EQ(transport.Look(), HidTransport::Presence::Gone);
    fakehid::Devices()[0].gone = false;  // back, listed at the same path
    // The fake's old handle works again here, because it holds only an index. Gone must therefore
    // come from what the transport remembered of the look before.
    EXPECT_EQ(transport.Look(), HidTransport::Presence::Gone);
    ASSERT_TRUE(transport.Open().opened);
    EXPECT_EQ(transport.Look(), HidTransport::Presence::Here);
    EXPECT_TRUE(fakehid::Calls().features.empty());
    for (const auto& read : fakehid::Calls().reads) EXPECT_EQ(read.timeoutMs, 0);
}

using ClosedTransport = FakeHidapiTest;

// Without a handle the calls must return before they reach hidapi. A null handle passed on would
// be noted as misuse and fail the test in TearDown.
TEST_F(ClosedTransport, TouchesNoDevice) {
    HidapiTransport transport;
    const std::uint8_t report[HidTransport::kReportSize] = {};
    std::uint8_t payload[HidTransport::kPayload];
    EXPECT_FALSE(transport.SendFeature(report));
    EXPECT_EQ(transport.ReadInput(payload, 10), HidTransport::ReadResult::Error);
    transport.DiscardPendingInput();
    EXPECT_TRUE(fakehid::Calls().features.empty());
    EXPECT_TRUE(fakehid::Calls().reads.empty());
    EXPECT_EQ(transport.Describe(), "no adapter");
}

}  // namespace
}  // namespace quandor
