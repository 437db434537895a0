#pragma once

#include <string>
#include <vector>

#include "link/adapter_help.h"
#include "link/hidapi/hidapi_transport.h"

namespace quandor::cli {

// What the doctor makes of a look at the machine's HID devices, before it
// sends anything: the devices it found, in words, and either what blocks the
// adapter (with what fixes it) or that the adapter opens and a ping is next.
struct DoctorFinding {
    std::string text;  // lines, each ending in '\n'
    bool pingNext = false;
    int exitCode = 0;  // when no ping follows
};

// ruleAt: where the udev rule is installed, "" when it is not; bare: USB
// devices with the adapter's IDs that have no hidraw node (Linux only).
DoctorFinding JudgeLook(const HidLook& look, const std::string& ruleAt,
                        const std::vector<UsbDeviceWithoutHidraw>& bare);

}  // namespace quandor::cli
