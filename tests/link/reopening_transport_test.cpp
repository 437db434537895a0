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

TEST(ReopeningTransport, AnUnpluggedAdapterIsLookedForAgainOnlyWhenWrapped) {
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
        }
        const int searches = rig.inner->OpenCalls();
        EXPECT_EQ(rig.link->Ping(1).error, LinkError::Unplugged) << "still away";
        EXPECT_EQ(rig.inner->OpenCalls(), searches + (reopen ? 1 : 0));

        rig.inner->Adapter().Clock().Skip(std::chrono::milliseconds(1000));
        EXPECT_EQ(rig.link->Ping(1).Ok(), reopen) << "the next action after the replug";
        if (reopen) {
            EXPECT_TRUE(rig.watch->Present());
        }
        EXPECT_TRUE(rig.link->IsConnected());
    }
}

}  // namespace
}  // namespace quandor
