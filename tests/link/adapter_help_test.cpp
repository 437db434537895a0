#include "link/adapter_help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"

namespace quandor {
namespace {

namespace fs = std::filesystem;

// A USB device as Linux's sysfs shows it: a folder under devices/ with its
// IDs, linked from bus/usb/devices/.
void AddDevice(const fs::path& sysfs, const std::string& name, const std::string& vid,
               const std::string& pid, bool withHidraw) {
    const fs::path device = sysfs / "devices/platform/usb1" / name;
    fs::create_directories(device);
    std::ofstream(device / "idVendor") << vid << "\n";
    std::ofstream(device / "idProduct") << pid << "\n";
    std::ofstream(device / "product") << "Quandor\n";
    if (withHidraw)
        fs::create_directories(device / (name + ":1.0/0003:16C0:05DF.0001/hidraw/hidraw0"));
    fs::create_directories(sysfs / "bus/usb/devices");
    fs::create_directory_symlink(device, sysfs / "bus/usb/devices" / name);
}

TEST(UsbWithoutHidraw, OnlyDevicesWithTheIdsAndNoHidrawNodeAreNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "sysfs is Linux's; the look finds nothing elsewhere";
#endif
    const fs::path sysfs = testing::MakeScratchFolder("usb_without_hidraw");
    AddDevice(sysfs, "1-1", "16c0", "05df", true);
    AddDevice(sysfs, "1-2", "16c0", "05df", false);
    AddDevice(sysfs, "1-3", "1234", "05df", false);
    const auto found = FindUsbWithoutHidraw(0x16C0, 0x05DF, sysfs.string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "1-2");
    EXPECT_EQ(found[0].product, "Quandor");
    EXPECT_TRUE(FindUsbWithoutHidraw(0x16C0, 0x05DF, (sysfs / "missing").string()).empty());
    fs::remove_all(sysfs);
}

// The strings of the USB device behind a hidraw node, as sysfs keeps them:
// UTF-8 whatever the locale.
TEST(UsbStringsOfHidraw, ReadsTheUsbDeviceAboveTheNode) {
#ifndef __linux__
    GTEST_SKIP() << "sysfs is Linux's";
#else
    const fs::path sysfs = testing::MakeScratchFolder("usb_strings_of_hidraw");
    AddDevice(sysfs, "1-1", "16c0", "05df", true);
    const fs::path usb = sysfs / "devices/platform/usb1/1-1";
    std::ofstream(usb / "manufacturer") << "M\xC3\x96"
                                           "BRIX\n";
    std::ofstream(usb / "serial") << "QA1\n";
    fs::create_directories(sysfs / "class/hidraw");
    fs::create_directory_symlink(usb / "1-1:1.0/0003:16C0:05DF.0001/hidraw/hidraw0",
                                 sysfs / "class/hidraw/hidraw0");
    fs::create_directory_symlink("../..",
                                 usb / "1-1:1.0/0003:16C0:05DF.0001/hidraw/hidraw0/device");
    const auto strings = UsbStringsOfHidraw("/dev/hidraw0", sysfs.string());
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->manufacturer,
              "M\xC3\x96"
              "BRIX");
    EXPECT_EQ(strings->product, "Quandor");
    EXPECT_EQ(strings->serial, "QA1");
    EXPECT_FALSE(UsbStringsOfHidraw("/dev/hidraw1", sysfs.string()));
    EXPECT_FALSE(UsbStringsOfHidraw("/dev/usb/hiddev0", sysfs.string()));
    fs::remove_all(sysfs);
#endif
}

// Who may open the adapter's node, from its owner, group and mode, and what
// the user is told to do. The first class that fits the user decides.
struct NodeCase {
    const char* name;
    NodeAccess access;
    const char* ruleAt;
    const char* what;    // the verdict's first words, exactly
    const char* fix;     // a phrase of the fix
    const char* notFix;  // advice that would not help here ("" for none)
};

NodeAccess Node(const char* owner, const char* group, unsigned mode, bool inGroup,
                bool isOwner = false, bool isRoot = false) {
    return {.known = true,
            .owner = owner,
            .group = group,
            .mode = mode,
            .user = "bench",
            .userGroups = {"bench", "plugdev"},
            .userIsOwner = isOwner,
            .userInGroup = inGroup,
            .userIsRoot = isRoot};
}

constexpr char kRule[] = "/etc/udev/rules.d/70-quandor-adapter.rules";
#ifdef __linux__
constexpr char kNoRuleFix[] = "is not installed";
#else
constexpr char kNoRuleFix[] = "Run the program as a user who may use USB devices";
#endif

const NodeCase kNodeCases[] = {
    // Joining lab would give no write permission: the group has none.
    {"ReadOnlyForEveryoneButRoot", Node("root", "lab", 0644, false), kRule,
     "root:lab, mode 0644: you may read it but not write it", "Unplug the adapter and plug it",
     "usermod"},
    {"ReadOnlyEvenInTheGroup", Node("root", "lab", 0644, true), kRule,
     "root:lab, mode 0644: you may read it but not write it", "a rule that runs later", "usermod"},
    {"GroupMayUseItUserNotInIt", Node("root", "lab", 0660, false), kRule,
     "root:lab, mode 0660: you may neither read nor write it", "sudo usermod -aG lab bench", ""},
    {"RootOnlyWithoutTheRule", Node("root", "root", 0600, false), "",
     "root:root, mode 0600: you may neither read nor write it", kNoRuleFix, "usermod"},
    // The rule's mode, but the seat's access is not this user's.
    {"RulesModeNotAtTheSeat", Node("root", "root", 0660, false), kRule,
     "root:root, mode 0660: you may neither read nor write it", "over ssh", "usermod"},
    // The owner's class decides even though the others may write.
    {"OwnerWithoutWriteWhileOthersMay", Node("bench", "lab", 0466, true, true), kRule,
     "bench:lab, mode 0466: you may read it but not write it", "sudo chmod a+rw /dev/hidraw3", ""},
    {"EverythingAllowedYetRefused", Node("root", "plugdev", 0660, true), kRule,
     "root:plugdev, mode 0660: you may read and write it", "access control list", "usermod"},
    {"RootMayDoAnything", Node("root", "root", 0000, false, true, true), kRule,
     "root:root, mode 0000: you may read and write it", "security module", ""},
};

class NodeJudgement : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeJudgement, SaysWhatBlocksOpeningAndWhatFixesIt) {
    const NodeCase& c = GetParam();
    const NodeVerdict verdict = JudgeNode("/dev/hidraw3", c.access, c.ruleAt);
    EXPECT_EQ(verdict.what, c.what);
    EXPECT_THAT(verdict.fix, ::testing::HasSubstr(c.fix));
    if (*c.notFix) {
        EXPECT_THAT(verdict.fix, ::testing::Not(::testing::HasSubstr(c.notFix)));
    }
    EXPECT_EQ(verdict.who, "you are bench, in the groups bench, plugdev");
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeJudgement, ::testing::ValuesIn(kNodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NodeJudgement, ANodeNotLookedAtGetsNoVerdict) {
    EXPECT_EQ(JudgeNode("/dev/hidraw3", NodeAccess{}, kRule).what, "");
}

// The look itself, on a file of this test's own: its owner is this user.
TEST(NodeLook, ReadsOwnerGroupModeAndTheUser) {
#ifdef _WIN32
    GTEST_SKIP() << "no owner, group and mode bits there";
#else
    const fs::path folder = testing::MakeScratchFolder("node_look");
    const fs::path node = folder / "hidraw9";
    std::ofstream(node) << "";
    fs::permissions(node, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const NodeAccess access = LookAtNode(node.string());
    ASSERT_TRUE(access.known);
    EXPECT_EQ(access.mode, 0444u);
    EXPECT_TRUE(access.userIsOwner);
    EXPECT_EQ(access.owner, access.user);
    EXPECT_FALSE(access.userGroups.empty());
    EXPECT_FALSE(LookAtNode((folder / "missing").string()).known);
    fs::remove_all(folder);
#endif
}

}  // namespace
}  // namespace quandor
