#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A stand-in for the hidapi functions the transport calls, linked in place of
// the library. Tests describe the devices the machine has and read back what
// the transport did to them.
namespace fakehid {

struct InputReport {
    std::vector<std::uint8_t> bytes{};  // as hid_read_timeout hands them over
    // Arrives once the device has taken this many feature reports, so that a
    // reply can come after its request; 0 means it is already waiting.
    std::size_t afterFeatures = 0;
};

struct Device {
    std::string path;
    unsigned short vendorId = 0x16C0;
    unsigned short productId = 0x05DF;
    std::wstring manufacturer = L"MOBRIX";
    std::wstring product = L"Quandor";
    bool openFails = false;
    bool manufacturerFails = false;
    bool productFails = false;
    // Feature reports from this one (counted from 0 on this device) on are refused.
    std::optional<std::size_t> refuseFeatureFrom{};
    // Unplugged: every feature report is refused and every read fails.
    bool gone = false;
    std::vector<InputReport> input{};  // read front to back
    std::wstring serial = L"";
    int openErrno = 0;  // what errno says when the open fails (openFails)

    std::size_t featuresTaken = 0;  // kept by the fake
};

struct FeatureReport {
    std::string path;
    std::vector<std::uint8_t> bytes;
    bool accepted = false;
};

struct Read {
    std::string path;
    int timeoutMs = 0;
    int result = 0;
};

struct Record {
    // "open <path>" and "close <path>", in call order.
    std::vector<std::string> events;
    std::vector<FeatureReport> features;
    std::vector<Read> reads;
    // Calls hidapi would not survive: a closed or unknown handle, a list freed
    // twice, a read that could block without limit.
    std::vector<std::string> misuse;
    int liveEnumerations = 0;
};

// The devices hid_enumerate lists, in this order.
std::vector<Device>& Devices();
const Record& Calls();
int OpenHandles();
// When set, hid_enumerate lists every device whatever IDs it was asked for.
void SetUnfiltered(bool unfiltered);
// hid_init fails with this reason (hid_error(NULL) gives it) while set; "" lets it start.
void SetInitFailure(const std::wstring& reason);
int InitCalls();
// Forgets devices, handles and records.
void Reset();

}  // namespace fakehid
