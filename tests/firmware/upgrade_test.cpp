/*
 * Runs the block transfer itself, RunUpgrade, against a simulated adapter and checks the result
 * together with the packets that the adapter received. A transfer switches the pulse output off,
 * enters bus mode, pings the bootloader's ID, enters the bootloader, sends a start byte and then
 * the blocks one by one. The simulator's options make it fail or ask again at a chosen point, and
 * the tests check where the transfer stops and what it has counted by then.
 */
#include "firmware/upgrade.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "firmware/upgrade_block.h"
#include "support/patience.h"
#include "support/sim_link.h"
#include "support/three_block_image.h"

namespace quandor {
namespace {

using testing::Bytes;
using testing::Options;
using testing::SimLink;

// The parameters of every boot data packet the adapter took, in order.
std::vector<Bytes> BootData(const sim::SimulatedAdapter& sim) {
    std::vector<Bytes> out;
    // Byte 4 of a packet is its instruction and the parameters start at byte 5. The packet's last
    // byte is not one of them and is cut off.
    for (const Bytes& p : sim.Received())
        if (p.size() > 5 && p[4] == INST_BOOT_DATA) out.emplace_back(p.begin() + 5, p.end() - 1);
    return out;
}

std::vector<int> Instructions(const sim::SimulatedAdapter& sim) {
    std::vector<int> out;
    for (const Bytes& p : sim.Received()) out.push_back(p[4]);
    return out;
}

// Records what the progress callback saw; stops when asked to.
struct Recorder {
    std::vector<int> sent, accepted;
    // -1 is never equal to a count of sends, so by default nothing is stopped.
    int stopAfterSends = -1;
    UpgradeCallback Callback() {
        // The callback points back at this Recorder, which must outlive the transfer.
        return [this](const UpgradeProgress& p) {
            if (p.stage == UpgradeProgress::Accepted) {
                accepted.push_back(p.block);
                return true;
            }
            // Compared before the send is recorded: with 50, fifty sends go out and the next is
            // refused.
            if (static_cast<int>(sent.size()) == stopAfterSends) return false;
            sent.push_back(p.block);
            return true;
        };
    }
};

TEST(RunUpgrade, SendsEveryBlockInOrder) {
    SimLink s;
    const FirmwareImage image = testing::BlockImage(3);
    Recorder rec;
    const UpgradeResult r = RunUpgrade(*s.link, image, rec.Callback());

    EXPECT_EQ(r.outcome, UpgradeOutcome::Done);
    EXPECT_EQ(r.accepted, 3);
    EXPECT_EQ(rec.accepted, (std::vector<int>{1, 2, 3}));
    // The start byte travels under the same instruction as the blocks, so three blocks make four
    // INST_BOOT_DATA.
    EXPECT_EQ(Instructions(*s.sim),
              (std::vector<int>{INST_PULSE_OFF, INST_BUS_MODE, INST_PING, INST_BOOT_ENTER,
                                INST_BOOT_DATA, INST_BOOT_DATA, INST_BOOT_DATA, INST_BOOT_DATA}));
    EXPECT_EQ(s.sim->Received()[2][2], 1) << "the ping goes to the bootloader's ID";
    const auto data = BootData(*s.sim);
    EXPECT_EQ(data[0], Bytes{1}) << "the start byte";
    std::vector<int> markers;
    // Starts at 1 because the first packet holds just the start byte and has no marker at offset
    // 69.
    for (std::size_t i = 1; i < data.size(); ++i) markers.push_back(data[i][69]);
    EXPECT_EQ(markers, (std::vector<int>{6, 6, 4}));

    const auto fw = s.sim->ServoSnapshot().Firmware();
    // Three blocks of 64 bytes; the comparison below relies on this size to stay within the image.
    ASSERT_EQ(fw.size(), 192u);
    EXPECT_TRUE(std::equal(fw.begin(), fw.end(), image.data.begin()));
    EXPECT_TRUE(s.sim->ServoSnapshot().FirmwareComplete());
}

TEST(RunUpgrade, SendsABlockAgainWhenAsked) {
    // Block 5 is refused once and then taken, so it is sent twice but accepted once.
    SimLink s(Options([](auto& o) { o.nakBlock = 5; }));
    Recorder rec;
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(6), rec.Callback());
    EXPECT_EQ(r.outcome, UpgradeOutcome::Done);
    EXPECT_EQ(r.resends, 1);
    EXPECT_EQ(rec.sent, (std::vector<int>{1, 2, 3, 4, 5, 5, 6}));
    EXPECT_EQ(rec.accepted, (std::vector<int>{1, 2, 3, 4, 5, 6})) << "no step for the refusal";
    // Counts the blocks taken, not the seven sends.
    EXPECT_EQ(s.sim->BlocksTaken(), 6);
}

TEST(RunUpgrade, EndlessRepeatsCanBeCancelled) {
    SimLink s(Options([](auto& o) { o.stuckBlock = 2; }));
    Recorder rec;
    rec.stopAfterSends = 50;
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(3), rec.Callback());
    EXPECT_EQ(r.outcome, UpgradeOutcome::Cancelled);
    EXPECT_EQ(r.accepted, 1);
    // Of the fifty sends, one is block 1 and 49 are block 2. Each of those 49 was answered with
    // "again", and the last answer led to no further send.
    EXPECT_EQ(r.resends, 49);
    EXPECT_EQ(BootData(*s.sim).size(), 1u + 50u) << "the start byte and 50 sends, no more";
}

// A bound on the "again" answers counts them per block: it ends a block
// asked for without end, and lets every block be asked for again up to it.
TEST(RunUpgrade, AgainAnswersCanBeBounded) {
    // With a limit of 16 the stuck block goes out 16 times, and the sixteenth "again" ends the
    // transfer. With a limit of 2 a single "again" is still allowed, so four blocks take five
    // sends.
    const struct {
        const char* name;
        int stuck, nak, limit;
        UpgradeOutcome outcome;
        int resends, sends;  // block sends in all
    } cases[] = {
        {"StuckBlockEndsAtTheLimit", 2, 0, 16, UpgradeOutcome::AskedTooOften, 16, 1 + 16},
        {"LimitOfOneEndsAtTheFirstAgain", 0, 3, 1, UpgradeOutcome::AskedTooOften, 1, 3},
        {"OneAgainUnderTheLimitGoesOn", 0, 3, 2, UpgradeOutcome::Done, 1, 5},
    };
    for (const auto& c : cases) {
        SimLink s(Options([&](auto& o) {
            o.stuckBlock = c.stuck;
            o.nakBlock = c.nak;
        }));
        UpgradeLimits limits;
        limits.maxAgainPerBlock = c.limit;
        const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(4), {}, limits);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.resends, c.resends) << c.name;
        EXPECT_EQ(BootData(*s.sim).size(), 1u + c.sends) << c.name;
        if (c.outcome == UpgradeOutcome::AskedTooOften) {
            // One of the two is zero in each row, so the sum is the number of the block that
            // failed.
            EXPECT_EQ(r.failedBlock, c.stuck + c.nak) << c.name;
            EXPECT_STREQ(MessageFor(r.outcome), "upgrade error");
        }
    }
}

TEST(RunUpgrade, NoServoStopsBeforeTheBootloader) {
    SimLink s(Options([](auto& o) { o.servoPresent = false; }));
    Recorder rec;
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(2), rec.Callback());
    EXPECT_EQ(r.outcome, UpgradeOutcome::NoServo);
    EXPECT_STREQ(MessageFor(r.outcome), "upgrade error");
    // The list ends with the ping: without an answer the servo is never told to enter its
    // bootloader.
    EXPECT_EQ(Instructions(*s.sim), (std::vector<int>{INST_PULSE_OFF, INST_BUS_MODE, INST_PING}));
    EXPECT_TRUE(rec.sent.empty());
}

TEST(RunUpgrade, RefusedBusModeStopsBeforeThePing) {
    // The adapter is gone after its first report, the pulse-off command:
    // the detail says so rather than blaming the servo.
    SimLink s(Options([](auto& o) { o.unplugAfter = 1; }));
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(2));
    EXPECT_EQ(r.outcome, UpgradeOutcome::NoBusMode);
    EXPECT_STREQ(MessageFor(r.outcome), "upgrade error");
    // Has to hold before the step is dereferenced on the next line.
    ASSERT_EQ(r.failedStep, Step::Adapter(StepKind::BusMode));
    EXPECT_EQ(Describe(*r.failedStep), "bus mode");
    EXPECT_EQ(r.link.error, LinkError::Unplugged);
    // The bus mode command never reached the adapter, so it is not in the list.
    EXPECT_EQ(Instructions(*s.sim), std::vector<int>{INST_PULSE_OFF});
}

// The window's test watches the simulator while the transfer runs on the
// link worker; the simulator answers such questions under its lock.
TEST(RunUpgrade, TheSimulatorCanBeWatchedWhileATransferRuns) {
    SimLink s;
    UpgradeResult r;
    // The thread writes r, so r may be read only after the join below.
    std::jthread transfer([&] { r = RunUpgrade(*s.link, testing::BlockImage(12)); });
    // Keeps a transfer that hangs from holding the loop for ever; the count after the loop then
    // fails the test.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kPatienceMs);
    int seen = 0;
    while (seen < 12 && std::chrono::steady_clock::now() < deadline) {
        const int taken = s.sim->BlocksTaken();
        EXPECT_GE(taken, seen) << "blocks taken never go back";
        seen = taken;
        // Copies the firmware while blocks are still being added to it; the size itself is of no
        // interest.
        static_cast<void>(s.sim->ServoSnapshot().Firmware().size());
        std::this_thread::yield();
    }
    transfer.join();
    EXPECT_EQ(r.outcome, UpgradeOutcome::Done);
    EXPECT_EQ(seen, 12);
}

TEST(RunUpgrade, SilentStartByteIsAnError) {
    // The ping's reply is the first, the start byte's the second.
    SimLink s(Options([](auto& o) { o.dropReply = 2; }));
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(2));
    EXPECT_EQ(r.outcome, UpgradeOutcome::NoBootloader);
    // Only the start byte went out: without its reply no block may follow.
    EXPECT_EQ(BootData(*s.sim).size(), 1u);
}

TEST(RunUpgrade, UnplugInTheMiddleIsAnError) {
    // Each block takes 10 output reports and 1 input report, the set-up 7:
    // this unplugs in the middle of block 3.
    SimLink s(Options([](auto& o) { o.unplugAfter = 7 + 2 * 11 + 4; }));
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(8));
    EXPECT_EQ(r.outcome, UpgradeOutcome::BlockFailed);
    EXPECT_STREQ(MessageFor(r.outcome), "upgrade error");
    EXPECT_EQ(r.failedBlock, 3);
    // 7 + 2 * 11 = 29 reports cover the set-up and two whole blocks; the four after them are part
    // of block 3, which therefore does not count.
    EXPECT_EQ(r.accepted, 2);
}

// Stops the transfer the moment the start byte goes out.
struct CancelOnStartByte : LinkObserver {
    // Belongs to the test and must be set before the observer is attached, because OnSent writes
    // through it.
    std::atomic<bool>* cancel;
    std::chrono::steady_clock::time_point bootEntered, startSent;
    void OnSent(std::span<const std::uint8_t> p) override {
        if (p[4] == INST_BOOT_ENTER) bootEntered = std::chrono::steady_clock::now();
        // Five bytes up to the instruction, one parameter and the last byte make 7. A block's
        // packet has 70 parameters and so 76 bytes, and is not mistaken for the start.
        if (p[4] == INST_BOOT_DATA && p.size() == 7) {
            startSent = std::chrono::steady_clock::now();
            *cancel = true;
        }
    }
    void OnReceived(std::span<const std::uint8_t>) override {}
    void OnFailed(LinkError) override {}
};

TEST(RunUpgrade, CancelDuringTheStartTakesEffectBeforeBlockOne) {
    SimLink s;
    std::atomic<bool> cancel = false;
    CancelOnStartByte observer;
    observer.cancel = &cancel;
    s.link->SetObserver(&observer);
    // The callback is first asked before block 1, by which time the observer has set the flag.
    const UpgradeResult r = RunUpgrade(*s.link, testing::BlockImage(2),
                                       [&](const UpgradeProgress&) { return !cancel; });
    EXPECT_EQ(r.outcome, UpgradeOutcome::Cancelled);
    EXPECT_STREQ(MessageFor(r.outcome), "upgrade cancel");
    EXPECT_EQ(BootData(*s.sim).size(), 1u) << "no block went out";
    // The bootloader gets its full pause between the two packets, even in a transfer that ends up
    // cancelled.
    EXPECT_GE(observer.startSent - observer.bootEntered, kBootStartPause);
    // The observer is destroyed before the link, being declared after it, so the link must let go
    // of it first.
    s.link->SetObserver(nullptr);
}

TEST(RunUpgrade, EmptyImageTouchesNothing) {
    SimLink s;
    const UpgradeResult r = RunUpgrade(*s.link, FirmwareImage{});
    EXPECT_EQ(r.outcome, UpgradeOutcome::EmptyImage);
    // Not even the pulse output is switched off, so an empty image leaves the adapter as it was.
    EXPECT_TRUE(s.sim->Received().empty());
}

}  // namespace
}  // namespace quandor
