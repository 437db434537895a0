/*
 * Opens the real transport over the fake hidapi and pins down which device it settles on, what
 * happens to those it passes over and what it says when none is left open. The table rows list
 * devices in enumeration order, and the fake's event log is compared whole, so a rejected handle
 * that stays open fails a row just as a wrong choice does. Another test opens one transport
 * repeatedly, and a second table covers the problem text. Links and transports are locals, so they
 * are gone before the fixture counts open handles.
 */
#include <ostream>
#include <string>
#include <vector>

#include "link/chid.h"
#include "link/hidapi/hidapi_transport.h"
#include "tests/hidapi/fake_hidapi_test.h"

namespace quandor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct SearchCase {
    const char* name;
    std::vector<fakehid::Device> devices;
    std::string kept;  // path of the device left open, empty when none
    // The whole log in order, not a subset. The fake logs successful opens only, so a device that
    // refuses leaves no entry.
    std::vector<std::string> events;
    // When true the fake also lists devices with other IDs, so the transport has to compare the
    // IDs itself.
    bool unfiltered = false;

    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceSearch : public FakeHidapiTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(DeviceSearch, KeepsTheFirstDeviceWithTheAdaptersIdsAndStrings) {
    const SearchCase& c = GetParam();
    fakehid::Devices() = c.devices;
    fakehid::SetUnfiltered(c.unfiltered);

    // The link owns the transport and closes it when the test body ends. The log is compared
    // before that, which is why no row ends with a close of the kept device.
    CHid link(std::make_unique<HidapiTransport>());
    EXPECT_EQ(link.Open().opened, !c.kept.empty());
    EXPECT_EQ(fakehid::Calls().events, c.events);
    if (c.kept.empty()) {
        EXPECT_EQ(link.AdapterName(), "no adapter");
        return;
    }
    EXPECT_EQ(link.AdapterName(), "MOBRIX Quandor at " + c.kept);
    // The handle kept is the one that talks to the chosen device.
    const std::uint8_t byte = 0x42;
    // The fake notes the device behind the handle for each feature report. A link that named one
    // device but held another's handle would show here.
    ASSERT_TRUE(link.SendReports(&byte, 1).Ok());
    EXPECT_EQ(fakehid::Calls().features.back().path, c.kept);
}

// In the first row "a" opens, its product reads "Other" and it is closed; then "b" opens, matches
// and stays open.
const SearchCase kSearchCases[] = {
    {"SecondWithRightStringsIsKept",
     {{.path = "a", .product = L"Other"}, {.path = "b"}},
     "b",
     {"open a", "close a", "open b"}},
    {"CharacterAboveLatin1BecomesQuestionMark",
     {{.path = "a", .manufacturer = L"MOBRI\u0416"}, {.path = "b"}},
     "b",
     {"open a", "close a", "open b"}},
    // U+0158 has 'X' as its low byte: cutting units to 8 bits would match.
    {"WideCharacterIsNotCutToItsLowByte",
     {{.path = "a", .manufacturer = L"MOBRI\u0158"}},
     "",
     {"open a", "close a"}},
    {"CaseMatters", {{.path = "a", .manufacturer = L"Mobrix"}}, "", {"open a", "close a"}},
    {"LongerStringDoesNotMatch",
     {{.path = "a", .product = L"Quandor2"}},
     "",
     {"open a", "close a"}},
    {"DeviceThatCannotBeOpenedIsSkipped",
     {{.path = "a", .openFails = true}, {.path = "b"}},
     "b",
     {"open b"}},
    {"ManufacturerStringFailureIsSkipped",
     {{.path = "a", .manufacturerFails = true}, {.path = "b"}},
     "b",
     {"open a", "close a", "open b"}},
    {"ProductStringFailureIsSkipped",
     {{.path = "a", .productFails = true}, {.path = "b"}},
     "b",
     {"open a", "close a", "open b"}},
    {"FirstMatchWins", {{.path = "a"}, {.path = "b"}}, "a", {"open a"}},
    {"NoDeviceAtAll", {}, "", {}},
    {"OtherIdsAreNeverOpenedEvenWhenListed",
     {{.path = "a", .vendorId = 0x1234}, {.path = "b", .productId = 0x05DC}, {.path = "c"}},
     "c",
     {"open c"},
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeviceSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

using DeviceReopen = FakeHidapiTest;

TEST_F(DeviceReopen, ClosesTheOldHandleBeforeSearchingAgain) {
    fakehid::Devices() = {{.path = "a"}};
    HidapiTransport transport;
    ASSERT_TRUE(transport.Open().opened);
    // Opening an open transport is allowed and searches afresh. Closing first matters, since
    // otherwise two handles to the same device would exist for a while.
    ASSERT_TRUE(transport.Open().opened);
    EXPECT_THAT(fakehid::Calls().events, ElementsAre("open a", "close a", "open a"));

    // The old handle is given up before the search, so a search that fails leaves the transport
    // closed and not back on the earlier handle.
    fakehid::Devices()[0].openFails = true;
    EXPECT_FALSE(transport.Open().opened);
    EXPECT_FALSE(transport.IsOpen());
    EXPECT_EQ(fakehid::OpenHandles(), 0);
}

struct ProblemCase {
    const char* name;
    std::vector<fakehid::Device> devices;
    bool explained;  // the open's problem names the device at "a"

    friend void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }
};

class OpenProblem : public FakeHidapiTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(OpenProblem, ExplainsOnlyAnAdapterThatRefusedToOpen) {
    fakehid::Devices() = GetParam().devices;
    HidapiTransport transport;
    const OpenResult opened = transport.Open();
    // Rows without an explanation include one where the open succeeds with "b" and others where it
    // fails, so only the empty text is checked for them.
    if (!GetParam().explained) {
        EXPECT_THAT(opened.problem, IsEmpty());
        return;
    }
    EXPECT_FALSE(opened.opened);
    EXPECT_FALSE(transport.IsOpen());
    // The spaces keep the one-letter path from matching inside some other word.
    EXPECT_THAT(opened.problem, HasSubstr(" a "));
    EXPECT_THAT(opened.problem, HasSubstr("could not be opened"));
#ifdef __linux__
    EXPECT_THAT(opened.problem, HasSubstr("70-quandor-adapter.rules"));
#endif
}

// The devices at "a" refuse to open, so their strings can only come from the enumeration; the
// verdict has to rest on those.
const ProblemCase kProblemCases[] = {
    {"AdapterRefused", {{.path = "a", .openFails = true}}, true},
    // Without permission some backends cannot read the strings either.
    {"DeviceWithUnknownStringsRefused",
     {{.path = "a", .manufacturer = L"", .product = L"", .openFails = true}},
     true},
    // The IDs are shared with other hobby devices; those are none of our business.
    {"OtherDeviceRefused",
     {{.path = "a", .manufacturer = L"Someone", .product = L"Else", .openFails = true}},
     false},
    {"AdapterRefusedButAnotherFound", {{.path = "a", .openFails = true}, {.path = "b"}}, false},
    {"NothingThere", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpenProblem, ::testing::ValuesIn(kProblemCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandor
