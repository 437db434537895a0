/*
 * Checks how a packet is cut into 8-byte HID reports and put together again, and how a failure on
 * the way is reported. A scripted transport takes the place of the adapter: the test sets its
 * replies and failures in a Shared struct, hands the transport to CHid, and reads back from the
 * same struct what was sent and how many reads were made. Open() has to succeed before reports can
 * move. One test also runs the same failures through CServoUsb, to compare the status CHid returns
 * with the error the link makes of it.
 */
#include "link/chid.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

#include "link/scripted_transport.h"
#include "link/servo_usb.h"

namespace quandor {
namespace {

using testing::ScriptedTransport;

// The struct is declared before the CHid whose transport works on it, so it is built first and
// destroyed last. Tests may still change the script after opening.
struct OpenHid {
    ScriptedTransport::Shared s;
    CHid hid{std::make_unique<ScriptedTransport>(s)};
    OpenHid() { EXPECT_TRUE(hid.Open().opened); }
};

// Starting at 1 keeps every byte non-zero for the lengths used here, so payload can't be mistaken
// for zero padding; from 256 bytes on the values would wrap to 0.
std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

// The expected count is length / 8 rounded up: 9 bytes need 2 reports, 51 need 7.
struct SplitCase {
    int length;
    int reports;
    friend void PrintTo(const SplitCase& c, std::ostream* os) { *os << "length " << c.length; }
};

class ReportSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReportSplitting, SendsEightBytesPerReportBehindReportIdZero) {
    const auto [length, reports] = GetParam();
    OpenHid h;
    const auto data = Counting(static_cast<std::size_t>(length));
    ASSERT_TRUE(h.hid.SendReports(data.data(), static_cast<std::uint8_t>(length)).Ok());
    ASSERT_EQ(static_cast<int>(h.s.features.size()), reports);
    for (int r = 0; r < reports; ++r) {
        const auto& report = h.s.features[r];
        ASSERT_EQ(report.size(), 9u);
        EXPECT_EQ(report[0], 0) << "report ID";
        for (int b = 0; b < 8; ++b) {
            const int i = r * 8 + b;
            // The last report is padded with zeros: for length 9, report 1 carries data[8] and
            // then seven zeros.
            EXPECT_EQ(report[1 + b], i < length ? data[i] : 0) << "report " << r << " byte " << b;
        }
    }
}

TEST_P(ReportSplitting, ReceivesWholeReportsAndDropsNoPayload) {
    const auto [length, reports] = GetParam();
    OpenHid h;
    const auto data = Counting(static_cast<std::size_t>(reports * 8));
    for (int r = 0; r < reports; ++r)
        h.s.inputs.emplace_back(data.begin() + r * 8, data.begin() + r * 8 + 8);
    // Receiving rounds up to whole reports, so length 9 writes 16 bytes and the caller's buffer
    // needs room for them. The 0xEE filling shows where writing ended.
    std::vector<std::uint8_t> out(136, 0xEE);
    ASSERT_TRUE(h.hid.ReceiveReports(out.data(), static_cast<std::uint8_t>(length)).Ok());
    EXPECT_EQ(h.s.reads, reports);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(out[reports * 8], 0xEE) << "wrote past ceil(length / 8) reports";
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReportSplitting,
                         ::testing::Values(SplitCase{0, 0}, SplitCase{6, 1}, SplitCase{8, 1},
                                           SplitCase{9, 2}, SplitCase{51, 7}, SplitCase{56, 7}));

TEST(Chid, NotConnectedFailsWithoutTouchingTheDevice) {
    ScriptedTransport::Shared s;
    s.openResult = false;
    CHid hid(std::make_unique<ScriptedTransport>(s));
    EXPECT_FALSE(hid.Open().opened);
    EXPECT_FALSE(hid.IsConnected());
    std::uint8_t buf[16] = {};
    EXPECT_EQ(hid.SendReports(buf, 6).status, ReportResult::Status::NotConnected);
    EXPECT_EQ(hid.ReceiveReports(buf, 6).status, ReportResult::Status::NotConnected);
    EXPECT_TRUE(s.features.empty());
    EXPECT_EQ(s.reads, 0);
}

TEST(Chid, RefusedReportStopsThePacket) {
    OpenHid h;
    // The index counts from 0: reports 0 and 1 are recorded, the third of the seven is refused.
    h.s.refuseFeatureAt = 2;
    const auto data = Counting(51);
    EXPECT_EQ(h.hid.SendReports(data.data(), 51).status, ReportResult::Status::Refused);
    EXPECT_EQ(h.s.features.size(), 2u) << "reports after the refused one must not go out";
}

// What the transport said of the failed report goes up as it said it, with
// its words, and whether the adapter is still there; the link above only
// names it, without asking the transport again.
TEST(Chid, AFailedReportIsPassedUpAsTheTransportSaidIt) {
    const struct {
        const char* name;
        bool send;  // the feature report fails, else the read
        HidTransport::ReadResult read;
        // Takes precedence over the kind of failure: a refused send and a failed read both become
        // Gone, and Unplugged at the link.
        bool gone;
        ReportResult::Status status;
        LinkError linkError;
    } cases[] = {
        {"refused", true, {}, false, ReportResult::Status::Refused, LinkError::SendRefused},
        {"refused, gone", true, {}, true, ReportResult::Status::Gone, LinkError::Unplugged},
        {"timeout", false, HidTransport::ReadResult::Timeout, false, ReportResult::Status::Timeout,
         LinkError::Timeout},
        {"read failed", false, HidTransport::ReadResult::Error, false,
         ReportResult::Status::ReadFailed, LinkError::ReadFailed},
        {"read failed, gone", false, HidTransport::ReadResult::Error, true,
         ReportResult::Status::Gone, LinkError::Unplugged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&](ScriptedTransport::Shared& s) {
            if (c.send) s.refuseFeatureAt = 0;
            // An empty entry is a read that brings no report; readResult then says how it failed.
            s.inputs = {{}};
            s.readResult = c.read;
            s.goneAfterFailure = c.gone;
            s.problem = "the system's words";
            return std::make_unique<ScriptedTransport>(s);
        };
        ScriptedTransport::Shared hidSide;
        CHid hid(make(hidSide));
        ASSERT_TRUE(hid.Open().opened);
        std::uint8_t buf[16] = {};
        const ReportResult r = c.send ? hid.SendReports(buf, 6) : hid.ReceiveReports(buf, 6);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.problem, "the system's words");

        // A second script of its own, so that looks counts the link's query alone.
        ScriptedTransport::Shared linkSide;
        CServoUsb link(make(linkSide));
        ASSERT_TRUE(link.Open().opened);
        const LinkResult pinged = link.Ping(1);
        EXPECT_EQ(pinged.error, c.linkError);
        EXPECT_EQ(Describe(pinged), std::string(Describe(c.linkError)) + " (the system's words)");
        EXPECT_EQ(linkSide.looks, 1) << "the transport is asked once, at the failure";
    }
}

// A failed receive doesn't leave the buffer untouched: 9 bytes take two reads, and the first
// report's 8 bytes are already stored when the second times out.
TEST(Chid, TimeoutOnSecondReportKeepsTheFirst) {
    OpenHid h;
    h.s.inputs = {{1, 2, 3, 4, 5, 6, 7, 8}, {}};
    std::uint8_t out[16] = {};
    EXPECT_EQ(h.hid.ReceiveReports(out, 9).status, ReportResult::Status::Timeout);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[7], 8);
    EXPECT_EQ(out[8], 0);
}

}  // namespace
}  // namespace quandor
