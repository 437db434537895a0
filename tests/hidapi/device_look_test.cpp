// The doctor's look at the devices with the adapter's IDs: names as UTF-8
// whatever they hold, and which of them could be the adapter.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/hidapi/hidapi_transport.h"
#include "support/scratch_folder.h"
#include "tests/hidapi/fake_hidapi_test.h"

namespace quandor {
namespace {

struct LookCase {
    const char* name;
    // Fields a case leaves out keep the fake's defaults, so a path alone already makes a full
    // match for the adapter.
    fakehid::Device device;
    std::string manufacturer;  // as the look shows it
    bool couldBeAdapter;
};

const LookCase kLookCases[] = {
    {"TheAdapter", {.path = "a"}, "MOBRIX", true},
    {"MakerWithAnUmlaut",
     {.path = "a", .manufacturer = L"M\u00D6BRIX"},
     "M\xC3\x96"
     "BRIX",
     false},
    {"MakerInCyrillic",
     {.path = "a", .manufacturer = L"\u041C\u041E\u0411\u0420\u0418\u041A\u0421"},
     "\xD0\x9C\xD0\x9E\xD0\x91\xD0\xA0\xD0\x98\xD0\x9A\xD0\xA1",
     false},
    {"MakerWithAnEmoji",
     {.path = "a", .manufacturer = L"MOBRIX\U0001F916"},
     "MOBRIX\xF0\x9F\xA4\x96",
     false},
    // Names that could not be read prove nothing either way.
    {"NamesUnread", {.path = "a", .manufacturer = L"", .product = L""}, "", true},
};

class DeviceLook : public FakeHidapiTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(DeviceLook, ShowsTheNamesAsUtf8AndTellsWhetherItCouldBeTheAdapter) {
    // The list is replaced first and the serial set after, because the assignment would overwrite
    // it.
    fakehid::Devices() = {GetParam().device};
    // The accented letter must come out as the two bytes C3 A9. The serial has no say in the
    // verdict, since TheAdapter still expects true with it.
    fakehid::Devices()[0].serial = L"S\u00E9rie 1";
    const HidLook look = LookForAdapters();
    EXPECT_EQ(look.libraryProblem, "");
    // A fatal check, because the lines below index the first entry.
    ASSERT_EQ(look.devices.size(), 1u);
    EXPECT_EQ(look.devices[0].manufacturer, GetParam().manufacturer);
    EXPECT_EQ(look.devices[0].serial, "S\xC3\xA9rie 1");
    EXPECT_EQ(look.devices[0].couldBeAdapter, GetParam().couldBeAdapter);
    // To know this the look has to open the device, and it must close it again: the fixture's
    // TearDown counts handles left open.
    EXPECT_TRUE(look.devices[0].opens);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceLook, ::testing::ValuesIn(kLookCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeHidapiTest, ARefusedOpenSaysWhetherPermissionWasWanting) {
    // The two devices fail alike except for errno, so refusedAccess must follow EACCES and not the
    // mere failure to open; EBUSY leaves it false.
    fakehid::Devices() = {{.path = "/nonexistent/hidraw7", .openFails = true, .openErrno = EACCES},
                          {.path = "b", .openFails = true, .openErrno = EBUSY}};
    const HidLook look = LookForAdapters();
    ASSERT_EQ(look.devices.size(), 2u);
    EXPECT_FALSE(look.devices[0].opens);
    EXPECT_TRUE(look.devices[0].refusedAccess);
    EXPECT_EQ(look.devices[0].openProblem, std::strerror(EACCES));
    EXPECT_FALSE(look.devices[0].access.known) << "no such node to look at";
    EXPECT_FALSE(look.devices[1].refusedAccess);
}

// Opening the adapter (detect and every command) says what its node allows
// when the system denied this user, as the doctor does.
TEST_F(FakeHidapiTest, AnAdapterDeniedToThisUserIsExplainedByItsNode) {
#ifdef _WIN32
    GTEST_SKIP() << "no owner, group and mode bits there";
#else
    namespace fs = std::filesystem;
    const fs::path folder = testing::MakeScratchFolder("denied_node");
    const fs::path node = folder / "hidraw5";
    std::ofstream(node) << "";
    // The temporary stream above is closed by now, so the file exists. Read for owner, group and
    // others gives the mode 0444 expected in the text below.
    fs::permissions(node, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The fake refuses the open by itself and never touches the node. The test therefore gives the
    // same refusal to a user, such as root, whom the mode bits would not stop.
    fakehid::Devices() = {{.path = node.string(), .openFails = true, .openErrno = EACCES}};
    HidapiTransport transport;
    const OpenResult opened = transport.Open();
    EXPECT_FALSE(opened.opened);
    EXPECT_THAT(opened.problem, ::testing::HasSubstr(node.string() + " but may not be opened: "));
    EXPECT_THAT(opened.problem, ::testing::HasSubstr(", mode 0444: you may "));
    EXPECT_THAT(opened.problem, ::testing::HasSubstr("'quandorctl doctor' tells more."));
    // The checks above do not end the test when they fail, so the folder is removed in that case
    // too.
    fs::remove_all(folder);
#endif
}

}  // namespace
}  // namespace quandor
