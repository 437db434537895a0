#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    Presence Look() override;

private:
    void Close();
    hid_device_* device_ = nullptr;
    std::string path_;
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
    std::string openProblem;  // why it did not open, when the system said
    // The adapter's own strings (or strings that could not be read, which
    // prove nothing either way).
    bool couldBeAdapter = false;
};
std::vector<HidDeviceSeen> ListDevicesWithAdapterIds();

}  // namespace quandor
