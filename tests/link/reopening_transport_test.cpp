#include "link/reopening_transport.h"

#include <gtest/gtest.h>

#include "link/servo_usb.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using testing::CountingTransport;

// A link over the simulated adapter that is unplugged after the first ping
// and may be plugged in again a second later, with or without reopening.
struct Rig {
    explicit Rig(bool reopen) {
        sim::SimOptions options;
        options.unplugAfter = 2;  // the ping and its reply get through
        options.replugMs = 1000;
        auto counting = std::make_unique<CountingTransport>(options);
        inner = counting.get();
        std::unique_ptr<HidTransport> transport = std::move(counting);
        if (reopen) {
            auto reopening = std::make_unique<ReopeningTransport>(std::move(transport));
            watch = reopening.get();
            transport = std::move(reopening);
        }
        link = std::make_unique<CServoUsb>(std::move(transport));
    }
    CountingTransport* inner;
    ReopeningTransport* watch = nullptr;
    std::unique_ptr<CServoUsb> link;
};

TEST(ReopeningTransport, AnUnpluggedAdapterIsLookedForOnlyWhenItsOwnerAsks) {
    for (const bool reopen : {false, true}) {
        Rig rig(reopen);
        if (reopen) {
            EXPECT_FALSE(rig.watch->Present()) << "not opened yet";
        }
        ASSERT_TRUE(rig.link->Open().opened);
        ASSERT_TRUE(rig.link->Ping(1).Ok());
        if (reopen) {
            EXPECT_TRUE(rig.watch->Present());
        }

        EXPECT_EQ(rig.link->Ping(1).error, LinkError::Unplugged) << "unplugged";
        if (reopen) {
            EXPECT_FALSE(rig.watch->Present());
            EXPECT_TRUE(rig.watch->Lost());
            EXPECT_FALSE(rig.watch->Listed());
        }
        // Exchanges while it is away fail without a search; the owner's
        // look costs one.
        const int searches = rig.inner->OpenCalls();
        EXPECT_EQ(rig.link->Ping(1).error, LinkError::Unplugged) << "still away";
        EXPECT_EQ(rig.inner->OpenCalls(), searches);
        if (reopen) {
            EXPECT_FALSE(rig.watch->Reopen());
            EXPECT_EQ(rig.inner->OpenCalls(), searches + 1);
        }

        rig.inner->Adapter().Clock().Skip(std::chrono::milliseconds(1000));
        if (reopen) {
            EXPECT_TRUE(rig.watch->Listed()) << "plugged in again";
            EXPECT_FALSE(rig.watch->Present()) << "but not opened yet";
            EXPECT_TRUE(rig.watch->Reopen());
            EXPECT_TRUE(rig.watch->Present());
            EXPECT_FALSE(rig.watch->Reopen()) << "nothing to reopen";
        }
        EXPECT_EQ(rig.link->Ping(1).Ok(), reopen) << "the next action after the replug";
        EXPECT_TRUE(rig.link->IsConnected());
    }
}

// The window's look at the device list sees a pulled cable before any
// exchange does.
TEST(ReopeningTransport, AnAdapterMissingFromTheListIsLost) {
    Rig rig(true);
    ASSERT_TRUE(rig.link->Open().opened);
    EXPECT_TRUE(rig.watch->Listed());
    rig.inner->Adapter().PullOut();
    EXPECT_FALSE(rig.watch->Listed());
    rig.watch->MarkLost();
    EXPECT_TRUE(rig.watch->Lost());
    EXPECT_TRUE(rig.watch->Gone());
    EXPECT_EQ(rig.link->Ping(1).error, LinkError::Unplugged);
}

}  // namespace
}  // namespace quandor
