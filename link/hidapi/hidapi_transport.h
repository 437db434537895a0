#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/adapter_help.h"
#include "link/hid_transport.h"

// hidapi's handle type, declared here so that users of the transport do not
// need hidapi's header on their include path.
struct hid_device_;

namespace quandor {

// The real adapter, reached through hidapi. Searches the HID devices with the
// adapter's USB IDs and takes the first one whose manufacturer and product
// strings are the adapter's.
class HidapiTransport : public HidTransport {
public:
    HidapiTransport() = default;
    ~HidapiTransport() override;
    HidapiTransport(const HidapiTransport&) = delete;
    HidapiTransport& operator=(const HidapiTransport&) = delete;

    OpenResult Open() override;
    bool IsOpen() const override { return device_ != nullptr; }
    bool SendFeature(const std::uint8_t (&report)[kReportSize]) override;
    [[nodiscard]] ReadResult ReadInput(std::uint8_t (&payload)[kPayload], int timeoutMs) override;
    void DiscardPendingInput() override;
    std::string Describe() const override;
    std::string Problem() const override { return problem_; }
    Presence Look() override;

private:
    void Close();
    // After a failed call on the device: keeps hidapi's reason, and whether
    // the device went away.
    void Failed();
    hid_device_* device_ = nullptr;
    std::string path_;
    std::string problem_;  // hidapi's words for the last failure on the device
    bool gone_ = false;
};

// A HID device with the adapter's USB IDs, as a look at the machine's
// devices finds it: for telling a user why the adapter is not found.
struct HidDeviceSeen {
    std::string path;
    std::string manufacturer;  // as the device list has them; empty when unreadable
    std::string product;
    std::string serial;
    bool opens = false;
    std::string openProblem;     // why it did not open, when the system said
    bool refusedAccess = false;  // it did not open for want of permission
    NodeAccess access;           // its node's owner, group and mode, when refused
    // The adapter's own strings (or strings that could not be read, which
    // prove nothing either way).
    bool couldBeAdapter = false;
};

// What a look at the machine's HID devices found: the devices with the
// adapter's IDs, or why the HID library could not even start.
struct HidLook {
    std::string libraryProblem;  // "" when the HID library started
    std::vector<HidDeviceSeen> devices;
};
HidLook LookForAdapters();

// Why the HID library did not start, as it says ("" once it has started).
std::string HidLibraryProblem();

// hidapi's Linux backend decodes the device strings (UTF-8 in sysfs) with
// the C library's mbstowcs, which follows LC_CTYPE: in the "C" locale that a
// program starts in, a name beyond ASCII comes back empty. This sets LC_CTYPE
// alone (numbers keep the "C" locale's format) to the user's locale when
// that is UTF-8, else to C.UTF-8. Call it once at the start of main, before
// any thread runs. False when no UTF-8 locale could be had.
bool DecodeDeviceStringsAsUtf8();

}  // namespace quandor
