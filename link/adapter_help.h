#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandor {

// The file that lets the user at the seat open the adapter without root.
constexpr char kUdevRuleName[] = "70-quandor-adapter.rules";

// What to do when the adapter is there but may not be opened: where the
// udev rule is installed (or that it is not, and how to install it), and to
// replug. Empty where no such rule applies (not Linux).
std::string UdevRuleAdvice();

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
