/*
 * Turns a look at the HID devices into the text the doctor prints and the decision whether a ping
 * follows. JudgeLook works from the broadest obstacle to the narrowest: the library did not start,
 * no device has the IDs, one that could be the adapter opens, one is refused, or all are other
 * devices. Each blocked case has a helper that words it, and the list of devices precedes the
 * verdict whenever the library started.
 */
#include "cli/doctor_look.h"

#include <algorithm>
#include <cstdio>

#include "cli/exit_codes.h"
#include "link/adapter_ids.h"

namespace quandor::cli {

namespace {

// Measures first with a null buffer, then prints for real. The buffer has one place more than the
// text for the terminating zero, which the last resize drops: 5 characters need a buffer of 6 and
// give a string of 5. A failed measurement (negative) counts as 0 and gives an empty string. The
// arguments pass through C varargs, so they must be plain values that match the format; a
// std::string needs c_str().
std::string Format(const char* format, auto... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(text.size() - 1);
    return text;
}

std::string DeviceLines(const HidDeviceSeen& device) {
    std::string text = "  " + device.path + ": maker \"" + device.manufacturer + "\", product \"" +
                       device.product + "\", serial \"" + device.serial + "\"\n";
    std::string opens = device.opens ? "opens" : "cannot be opened";
    if (!device.opens && !device.openProblem.empty()) opens += " (" + device.openProblem + ")";
    // Unread names matter only for a device that could be the adapter, since the test for another
    // device comes first below.
    const bool unread = device.manufacturer.empty() || device.product.empty();
    const char* names = !device.couldBeAdapter
                            ? "not the adapter: another device that shares the IDs"
                        : unread ? "its names could not be read: it may be the adapter"
                                 : "the adapter's names";
    return text + "    " + opens + "; " + names + "\n";
}

std::string LibraryFailed(const std::string& problem) {
    return "The HID library (hidapi) did not start: " + problem +
           "\nUntil it starts, no device can be looked at: the adapter, its cable and its port "
           "have not been tried. This is the system's HID support: on Linux, check that "
           "hidapi's hidraw library (libhidapi-hidraw0) is installed whole; on Windows, that "
           "the system's device functions (cfgmgr32.dll, hid.dll) are the system's own, not "
           "replaced or missing.\n";
}

std::string NothingFound(const std::vector<UsbDeviceWithoutHidraw>& bare) {
    std::string text = Format("\nNo HID device with the adapter's USB IDs (%04x:%04x) was found.\n",
                              kAdapterVendorId, kAdapterProductId);
#ifdef __linux__
    // A device that USB sees but hidraw lacks is plugged in, so this branch returns before the
    // advice on cables and ports, which would mislead here.
    if (!bare.empty()) {
        for (const auto& device : bare)
            text += "A USB device with these IDs is plugged in (USB " + device.name + ", \"" +
                    device.product +
                    "\"), but it has no hidraw node: no HID driver of the system took it. Check "
                    "that the usbhid and hid-generic kernel modules are loaded (lsmod), then "
                    "unplug the adapter and plug it in again.\n";
        return text;
    }
    text +=
        "No USB device with these IDs is present at all: the computer does not see the "
        "adapter. ";
#else
    (void)bare;
#endif
    return text +
           "Check that the adapter is plugged in and its light is on; try another USB cable "
           "(some carry power only) and another USB port.\n";
}

// Splits a failed open by its cause. Anything but refused access is put down to another program
// holding the device; refused access goes on to a verdict on the node's permissions.
std::string NotAllowed(const HidDeviceSeen& device, const std::string& ruleAt) {
    if (!device.refusedAccess) {
        return "\nThe adapter is at " + device.path + ", but it could not be opened" +
               (device.openProblem.empty() ? std::string() : " (" + device.openProblem + ")") +
               ". Another program may hold it: close other servo programs, then unplug the "
               "adapter and plug it in again.\n";
    }
    std::string text = "\nThe adapter is at " + device.path +
                       ", but this user is not allowed to open it (" + device.openProblem + ").\n";
    const NodeVerdict verdict = JudgeNode(device.path, device.access, ruleAt);
    // No verdict on the node: fall back to the udev advice, and to a general sentence when that is
    // empty too.
    if (verdict.what.empty()) {
        const std::string advice = UdevRuleAdvice();
        return text +
               (advice.empty() ? "Run the program as a user who may use USB devices." : advice) +
               "\n";
    }
    return text + "The node is " + verdict.what + " (" + verdict.who + ").\n" + verdict.fix + "\n";
}

// Used only when at least one device was listed and none of them could be the adapter, so "these"
// refers to the lines printed above it.
std::string NoneIsOurs() {
    return Format(
        "\nNone of these is the adapter: the adapter's maker name is \"%s\" and its product "
        "name \"%s\". They are other devices that share these USB IDs, as many hobby devices "
        "do; Quandor leaves them alone. Plug in the adapter.\n",
        kAdapterManufacturer, kAdapterProduct);
}

}  // namespace

DoctorFinding JudgeLook(const HidLook& look, const std::string& ruleAt,
                        const std::vector<UsbDeviceWithoutHidraw>& bare) {
    DoctorFinding finding;
    // Set before any test, so that each early return below already carries the failure status. It
    // keeps this value when pingNext is set, where it does not count.
    finding.exitCode = kExitDevice;
    if (!look.libraryProblem.empty()) {
        finding.text = LibraryFailed(look.libraryProblem);
        return finding;
    }
    finding.text = Format("HID devices with the adapter's USB IDs %04x:%04x: %zu\n",
                          kAdapterVendorId, kAdapterProductId, look.devices.size());
    for (const HidDeviceSeen& device : look.devices) finding.text += DeviceLines(device);
    if (look.devices.empty()) {
        finding.text += NothingFound(bare);
        return finding;
    }
    // A device that opens wins wherever it stands in the list: with a refused one first and an
    // opening one second, the ping goes ahead. Only when none opens is the first refused one
    // explained. The pointer refers into look.devices, which outlives its use here.
    const HidDeviceSeen* refused = nullptr;
    for (const HidDeviceSeen& device : look.devices) {
        if (!device.couldBeAdapter) continue;
        if (device.opens) {
            finding.pingNext = true;
            return finding;
        }
        if (!refused) refused = &device;
    }
    finding.text += refused ? NotAllowed(*refused, ruleAt) : NoneIsOurs();
    return finding;
}

}  // namespace quandor::cli
