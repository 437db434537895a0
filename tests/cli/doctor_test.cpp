// What the doctor makes of a look at the machine's HID devices, case by case:
// each says what blocks the adapter and what fixes it, and no case gives
// advice that belongs to another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/doctor_look.h"
#include "cli/exit_codes.h"

namespace quandor::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A HID device as the look would report it. couldBeAdapter is set by the caller, not worked out
// from manufacturer, so a case must pass a pair that agrees, such as "MOBRIX" with true. The path
// is fixed, and the ReadOnlyNode case expects it in the chmod advice.
HidDeviceSeen Device(std::string manufacturer, bool couldBeAdapter, bool opens) {
    HidDeviceSeen device;
    device.path = "/dev/hidraw0";
    device.manufacturer = std::move(manufacturer);
    device.product = "Quandor";
    device.serial = "QA1";
    device.couldBeAdapter = couldBeAdapter;
    device.opens = opens;
    return device;
}

// A device with the adapter's names that did not open. forPermission separates a refusal over
// access rights from other failures: "not allowed" is expected with true and ruled out for the
// busy device, which passes false and leaves access at its default.
HidDeviceSeen Refused(const char* problem, bool forPermission, NodeAccess access = {}) {
    HidDeviceSeen device = Device("MOBRIX", true, false);
    device.openProblem = problem;
    device.refusedAccess = forPermission;
    device.access = std::move(access);
    return device;
}

// bench is neither root nor in lab, so the last digit of 0644 applies: 4, read without write. The
// group digit is 4 as well, so joining lab would gain nothing.
NodeAccess ReadOnlyNode() {
    return {.known = true,
            .owner = "root",
            .group = "lab",
            .mode = 0644,
            .user = "bench",
            .userGroups = {"bench"},
            .userIsOwner = false,
            .userInGroup = false,
            .userIsRoot = false};
}

constexpr char kRule[] = "/etc/udev/rules.d/70-quandor-adapter.rules";

// One row of the table: what was seen, then what the finding must and must not say. In look, the
// text before the device list is the HID library's start error, empty when it started.
struct DoctorCase {
    const char* name;
    HidLook look;
    std::vector<UsbDeviceWithoutHidraw> bare;
    bool pingNext;
    std::vector<std::string> says;
    std::vector<std::string> never;  // advice of another case

    // GoogleTest finds this by argument-dependent lookup and prints the case's name for a failing
    // parameter.
    friend void PrintTo(const DoctorCase& c, std::ostream* os) { *os << c.name; }
};

// Shared by the case that expects this advice, NothingThere, and those that rule it out. If the
// doctor's wording changed, the negative checks alone would still pass; NothingThere would fail
// and show it.
const char* const kHardwareAdvice = "another USB cable";

// Built on the first call. Literals such as "M\xC3\x96" "BRIX" stay split because a hex escape
// takes every hex digit after it, and B is one.
const std::vector<DoctorCase>& Cases() {
    static const std::vector<DoctorCase> cases = {
        {"AdapterOpens",
         {"", {Device("MOBRIX", true, true)}},
         {},
         true,
         {"adapter's USB IDs 16c0:05df: 1", "maker \"MOBRIX\"", "opens; the adapter's names"},
         {"not allowed"}},
        // Decoded names beyond ASCII are simply not the adapter's; nothing is pinged.
        {"MakerBeyondAscii",
         {"",
          {Device("M\xC3\x96"
                  "BRIX",
                  false, true)}},
         {},
         false,
         {"maker \"M\xC3\x96"
          "BRIX\"",
          "not the adapter: another device that shares the IDs", "None of these is the adapter"},
         {"the adapter's names", kHardwareAdvice}},
        {"MakerInCyrillicBesideTheAdapter",
         {"", {Device("\xD0\x9C\xD0\x9E\xD0\x91", false, true), Device("MOBRIX", true, true)}},
         {},
         true,
         {"maker \"\xD0\x9C\xD0\x9E\xD0\x91\"", "another device that shares the IDs"},
         {"None of these"}},
        {"NamesUnreadAndRefused",
         {"", {[] {
              // Only the names are cleared; couldBeAdapter stays true from Refused.
              HidDeviceSeen d = Refused("Permission denied", true, ReadOnlyNode());
              d.manufacturer = d.product = "";
              return d;
          }()}},
         {},
         false,
         {"its names could not be read: it may be the adapter", "not allowed to open it"},
         {"the adapter's names"}},
        // Readable, not writable, and the group has no write permission to join for.
        {"ReadOnlyNode",
         {"", {Refused("Permission denied", true, ReadOnlyNode())}},
         {},
         false,
         {"cannot be opened (Permission denied)",
          "The node is root:lab, mode 0644: you may read it but not write it (you are bench, in "
          "the group bench)",
          "Unplug the adapter and plug it in again", "sudo chmod a+rw /dev/hidraw0"},
         {"usermod", kHardwareAdvice}},
        {"HeldByAnotherProgram",
         {"", {Refused("Device or resource busy", false)}},
         {},
         false,
         {"could not be opened (Device or resource busy)", "Another program may hold it"},
         {"not allowed", kHardwareAdvice}},
        {"HidLibraryDidNotStart",
         {"resolve DLL functions: Procedure not found", {}},
         {},
         false,
         {"The HID library (hidapi) did not start: resolve DLL functions: Procedure not found",
          "have not been tried"},
         {kHardwareAdvice, "HID devices with the adapter's USB IDs", "No HID device"}},
        {"NothingThere",
         {"", {}},
         {},
         false,
         {"adapter's USB IDs 16c0:05df: 0", "No HID device", kHardwareAdvice},
         {"did not start"}},
    };
    return cases;
}

class Doctor : public ::testing::TestWithParam<DoctorCase> {};

TEST_P(Doctor, SaysWhatBlocksTheAdapterAndNothingElse) {
    const DoctorCase& c = GetParam();
    const DoctorFinding finding = JudgeLook(c.look, kRule, c.bare);
    EXPECT_EQ(finding.pingNext, c.pingNext);
    // With a ping still to come, the exit code is left unchecked.
    if (!c.pingNext) {
        EXPECT_EQ(finding.exitCode, kExitDevice);
    }
    for (const std::string& text : c.says) EXPECT_THAT(finding.text, HasSubstr(text));
    for (const std::string& text : c.never) EXPECT_THAT(finding.text, Not(HasSubstr(text)));
}

// The names become part of the test names, so each must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Doctor, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef __linux__
TEST(DoctorLinux, AUsbDeviceWithoutHidrawNodeIsNamed) {
    // The look is the same as in NothingThere; only the USB device passed last differs, and it
    // must replace the cable advice.
    const DoctorFinding finding = JudgeLook({"", {}}, kRule, {{"1-1", "Quandor"}});
    EXPECT_THAT(finding.text, HasSubstr("(USB 1-1, \"Quandor\"), but it has no hidraw node"));
    EXPECT_THAT(finding.text, Not(HasSubstr(kHardwareAdvice)));
}
#endif

}  // namespace
}  // namespace quandor::cli
