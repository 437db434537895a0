#include "link/chid.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>

#include "link/scripted_transport.h"

namespace quandor {
namespace {

using testing::ScriptedTransport;

struct OpenHid {
    ScriptedTransport::Shared s;
    CHid hid{std::make_unique<ScriptedTransport>(s)};
    OpenHid() { EXPECT_TRUE(hid.Open().opened); }
};

std::vector<std::uint8_t> Counting(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}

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
    ASSERT_EQ(h.hid.SendReports(data.data(), static_cast<std::uint8_t>(length)), 0);
    ASSERT_EQ(static_cast<int>(h.s.features.size()), reports);
    for (int r = 0; r < reports; ++r) {
        const auto& report = h.s.features[r];
        ASSERT_EQ(report.size(), 9u);
        EXPECT_EQ(report[0], 0) << "report ID";
        for (int b = 0; b < 8; ++b) {
            const int i = r * 8 + b;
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
    std::vector<std::uint8_t> out(136, 0xEE);
    ASSERT_EQ(h.hid.ReceiveReports(out.data(), static_cast<std::uint8_t>(length)), 0);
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
    EXPECT_EQ(hid.SendReports(buf, 6), 2);
    EXPECT_EQ(hid.ReceiveReports(buf, 6), 2);
    EXPECT_TRUE(s.features.empty());
    EXPECT_EQ(s.reads, 0);
}

TEST(Chid, RefusedReportStopsThePacket) {
    OpenHid h;
    h.s.refuseFeatureAt = 2;
    const auto data = Counting(51);
    EXPECT_EQ(h.hid.SendReports(data.data(), 51), 2);
    EXPECT_EQ(h.s.features.size(), 2u) << "reports after the refused one must not go out";
}

TEST(Chid, TimeoutOnSecondReportKeepsTheFirst) {
    OpenHid h;
    h.s.inputs = {{1, 2, 3, 4, 5, 6, 7, 8}, {}};
    std::uint8_t out[16] = {};
    EXPECT_EQ(h.hid.ReceiveReports(out, 9), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[7], 8);
    EXPECT_EQ(out[8], 0);
}

}  // namespace
}  // namespace quandor
