// A HID library that does not start (under wine without its device
// functions, say): the reason reaches the user, and the next try starts it.
// A program of its own, since a started library stays started.
#include <cstring>
#include <string>

#include "link/hidapi/hidapi_transport.h"
#include "tests/hidapi/fake_hidapi_test.h"

namespace quandor {
namespace {

TEST_F(FakeHidapiTest, AFailedStartIsNamedWithItsReasonAndTriedAgain) {
    fakehid::Devices() = {{.path = "a"}};
    fakehid::SetInitFailure(L"resolve DLL functions: Procedure not found");

    const HidLook look = LookForAdapters();
    EXPECT_EQ(look.libraryProblem, "resolve DLL functions: Procedure not found");
    EXPECT_TRUE(look.devices.empty());
    EXPECT_EQ(HidLibraryProblem(), "resolve DLL functions: Procedure not found");
    {
        HidapiTransport transport;
        const OpenResult opened = transport.Open();
        EXPECT_FALSE(opened.opened);
        EXPECT_EQ(opened.problem,
                  "The HID library could not be started. It says: resolve DLL functions: "
                  "Procedure not found");
        EXPECT_EQ(transport.Look(), HidTransport::Presence::Closed);
    }
    EXPECT_TRUE(fakehid::Calls().events.empty()) << "a device was opened";

    fakehid::SetInitFailure(L"");
    EXPECT_EQ(HidLibraryProblem(), "");
    EXPECT_EQ(LookForAdapters().devices.size(), 1u);
    const int calls = fakehid::InitCalls();
    (void)LookForAdapters();
    EXPECT_EQ(fakehid::InitCalls(), calls) << "a started library is started again";
}

}  // namespace
}  // namespace quandor
