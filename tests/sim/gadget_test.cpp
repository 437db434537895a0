// The gadget program's loop on a socket pair that carries one 8-byte report
// per message, as /dev/hidgN does: feature reports in, input reports out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "sim/gadget/gadget_bridge.h"
#include "sim/gadget/serve_hidg.h"
#include "sim/simulated_adapter.h"
#include "support/patience.h"
#include "support/wire.h"
#include "table/servo_table.h"

namespace quandor::sim {
namespace {

using testing::Bytes;
using Report = GadgetBridge::Report;

// The host's end of the node, with the loop serving the other end.
class GadgetLoop : public ::testing::Test {
protected:
    void Start(const std::string& options, long stopAfter) {
        adapter_ =
            std::make_unique<SimulatedAdapter>(std::get<SimOptions>(ParseSimOptions(options)));
        ASSERT_TRUE(adapter_->Open().opened);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_), 0);
        bridge_ = std::make_unique<GadgetBridge>(*adapter_);
        loop_ = std::thread([this, stopAfter] {
            problem_ = ServeGadget(ends_[1], *bridge_, stop_, nullptr, stopAfter);
        });
    }
    void TearDown() override {
        if (loop_.joinable()) {
            shutdown(ends_[0], SHUT_RDWR);  // a loop still waiting sees its node fail
            loop_.join();
        }
        for (const int fd : ends_)
            if (fd >= 0) close(fd);
    }
    // Sends a packet as the link does: 8 bytes a report, the last one padded.
    void Send(const Bytes& packet) {
        for (std::size_t at = 0; at < packet.size(); at += 8) {
            Report report{};
            std::copy(packet.begin() + at, packet.begin() + std::min(at + 8, packet.size()),
                      report.begin());
            ASSERT_EQ(write(ends_[0], report.data(), report.size()), 8);
        }
    }
    // The next input report, or false when none came within the patience.
    bool Receive(Report& report) {
        pollfd watch{ends_[0], POLLIN, 0};
        if (poll(&watch, 1, testing::kPatienceMs) != 1) return false;
        return read(ends_[0], report.data(), report.size()) == 8;
    }

    std::unique_ptr<SimulatedAdapter> adapter_;
    std::unique_ptr<GadgetBridge> bridge_;
    int ends_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread loop_;
    std::string problem_;
};

TEST_F(GadgetLoop, APacketOverSeveralReportsIsTakenAndAnswered) {
    Start("", 0);
    // 44 bytes at address 6: a packet of 51 bytes, seven reports.
    Bytes settings(44, 0);
    settings[reg::Torque - 6] = 0x20;
    Send(testing::Write(1, 6, settings));
    Report reply{};
    ASSERT_TRUE(Receive(reply));
    EXPECT_THAT(reply, ::testing::ElementsAre(0xFF, 0xFF, 1, 2, 0, 0xFC, 0, 0));
    EXPECT_EQ(adapter_->ServoSnapshot().Reg(reg::Torque), 0x20);
}

TEST_F(GadgetLoop, ALongReplyGoesOutReportByReport) {
    Start("", 0);
    Send(testing::Read(1, 0, 50));  // a reply of 56 bytes: seven input reports
    Bytes got;
    Report report{};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(Receive(report)) << "input report " << i;
        got.insert(got.end(), report.begin(), report.end());
    }
    EXPECT_EQ(got[3], 52);  // LEN: 50 bytes, the error byte and the checksum
    EXPECT_EQ(bridge_->RepliesSent(), 7);
}

TEST_F(GadgetLoop, ALateReplyComesOnlyAfterTheHostHasGivenUp) {
    Start("late=1", 0);
    Send(testing::Ping(1));
    pollfd watch{ends_[0], POLLIN, 0};
    EXPECT_EQ(poll(&watch, 1, 0), 0) << "the late reply came at once";
    Report reply{};
    ASSERT_TRUE(Receive(reply));
    EXPECT_EQ(reply[4], 0);
}

// The host's USB stack spends a request's time on the cable, and the kernel's
// HID gadget keeps one SET_REPORT at a time: a gadget that slept on each
// report as the in-process model does would lose the next one. Under a
// timing model only the reply waits, for its poll.
TEST(GadgetTiming, ARequestIsTakenAtOnceAndOnlyItsReplyWaits) {
    SimulatedAdapter adapter(std::get<SimOptions>(ParseSimOptions("timing=low")));
    ASSERT_TRUE(adapter.Open().opened);
    GadgetBridge bridge(adapter);
    adapter.Clock().Freeze();  // time moves only where the model moves it
    const auto start = adapter.Clock().Now();

    const Bytes request = testing::Write(1, 6, Bytes(44, 0));  // seven reports
    for (std::size_t at = 0; at < request.size(); at += 8) {
        Report report{};
        std::copy(request.begin() + at, request.begin() + std::min(at + 8, request.size()),
                  report.begin());
        ASSERT_TRUE(bridge.TakeFeature(report));
    }
    EXPECT_EQ(adapter.Clock().Now(), start) << "taking the request took the model's time";

    ASSERT_TRUE(bridge.ReplyDueIn().has_value());
    EXPECT_EQ(*bridge.ReplyDueIn(), SimulatedAdapter::kLowSpeedPoll);
    EXPECT_FALSE(bridge.NextReply()) << "the reply went out before its poll";
    adapter.Clock().Skip(SimulatedAdapter::kLowSpeedPoll);
    const auto reply = bridge.NextReply();
    ASSERT_TRUE(reply);
    EXPECT_THAT(*reply, ::testing::ElementsAre(0xFF, 0xFF, 1, 2, 0, 0xFC, 0, 0));
    EXPECT_FALSE(bridge.ReplyDueIn());
}

TEST_F(GadgetLoop, StopsAfterTheReportsItWasToldAndLeavesTheRestUnanswered) {
    Start("", 2);
    Send(testing::Read(1, 0, 50));  // one report: answered
    Send(testing::Write(1, 6, Bytes(10, 0)));
    loop_.join();
    EXPECT_EQ(problem_, "");
    EXPECT_EQ(bridge_->FeaturesTaken(), 2);
}

TEST_F(GadgetLoop, ANodeThatFailsEndsTheLoopWithTheReason) {
    Start("", 0);
    shutdown(ends_[0], SHUT_RDWR);
    loop_.join();
    EXPECT_NE(problem_, "");
}

}  // namespace
}  // namespace quandor::sim
