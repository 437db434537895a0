#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quandor {

// The file that lets the user at the seat open the adapter without root.
constexpr char kUdevRuleName[] = "70-quandor-adapter.rules";

// What to do when the adapter is there but may not be opened: where the
// udev rule is installed (or that it is not, and how to install it), and to
// replug. Empty where no such rule applies (not Linux).
std::string UdevRuleAdvice();

// A device node as its owner, group and mode say who may open it, and who
// this user is: what tells a user why opening it was refused.
struct NodeAccess {
    bool known = false;  // false when the node could not be looked at (or no POSIX system)
    std::string owner;   // the user's name, or the number when it has none
    std::string group;
    unsigned mode = 0;  // the permission bits, e.g. 0644
    std::string user;   // who runs this program
    std::vector<std::string> userGroups;
    bool userIsOwner = false;
    bool userInGroup = false;
    bool userIsRoot = false;
};
NodeAccess LookAtNode(const std::string& path);

// What the owner, group and mode let this user do with a node, and what to
// do about it.
struct NodeVerdict {
    bool mayRead = false;
    bool mayWrite = false;
    // "root:lab, mode 0644: you may read it but not write it"
    std::string what;
    // Who the user is: "you are bench, in the groups bench, plugdev"
    std::string who;
    // What lets the user open it (the udev rule, a group, a command for now).
    std::string fix;
};
// ruleAt: where the udev rule is installed, "" when it is not.
NodeVerdict JudgeNode(const std::string& path, const NodeAccess& access, const std::string& ruleAt);
// Where the udev rule is installed, or "" (and always "" where no such rule applies).
std::string InstalledUdevRule();

// The USB strings of the device behind a hidraw node (/dev/hidrawN), read from
// Linux's sysfs as the kernel keeps them: UTF-8, whatever the C library's
// locale, which hidapi needs to decode them. Nothing when the node is no
// hidraw node of a USB device, or not on Linux.
struct UsbStrings {
    std::string manufacturer;
    std::string product;
    std::string serial;
};
std::optional<UsbStrings> UsbStringsOfHidraw(const std::string& node,
                                             const std::string& sysfs = "/sys");

// A USB device with the given IDs that no hidraw node was made for, found in
// Linux's sysfs: the kernel sees it, but no HID driver took it.
struct UsbDeviceWithoutHidraw {
    std::string name;     // the sysfs name, e.g. "1-1"
    std::string product;  // its product string, when it has one
};
// Empty on other systems, and when sysfs cannot be read.
std::vector<UsbDeviceWithoutHidraw> FindUsbWithoutHidraw(std::uint16_t vendorId,
                                                         std::uint16_t productId,
                                                         const std::string& sysfs = "/sys");

}  // namespace quandor
