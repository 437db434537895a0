/*
 * Answers hidapi's calls from memory, without hardware and without waiting. A test fills the
 * device list, hid_enumerate copies it into hidapi's linked list, hid_open_path turns a path into
 * a handle, and the other device calls find their device through that handle. All of this shares
 * one State, which also records what was done and notes misuse where the real library might crash.
 * Nothing is locked, so calls must not overlap between threads, and Reset has to run between tests
 * to keep one from seeing another's devices.
 */
#include "tests/hidapi/fake_hidapi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <set>

#if __has_include(<hidapi/hidapi.h>)
#include <hidapi/hidapi.h>
#else
#include <hidapi.h>
#endif

struct hid_device_ {
    // An index and not a pointer, so it survives a reallocation of the device list. If a test
    // replaces the list, the handle means whatever now stands at that index.
    std::size_t device;
    bool open;
};

namespace fakehid {
namespace {

struct State {
    std::vector<Device> devices;
    Record record;
    bool unfiltered = false;
    std::wstring initFailure;
    int initCalls = 0;
    // Handles stay allocated after hid_close so that a later use is caught
    // rather than being undefined behaviour in the test itself.
    std::vector<std::unique_ptr<hid_device_>> handles;
    // Heads of the lists handed out and not yet freed. Freeing takes the head out, so a second
    // free finds nothing and is noted as misuse.
    std::set<hid_device_info*> lists;
};

State& S() {
    static State state;
    return state;
}

// Finds the device behind a handle, or notes the misuse under the call's name and returns null.
// The pointer is good only until the device list changes.
Device* DeviceOf(hid_device* handle, const char* call) {
    State& s = S();
    // Only addresses are compared here, so a null or foreign pointer is never dereferenced; the
    // check below reads the handle only once it is known.
    const bool known = std::any_of(s.handles.begin(), s.handles.end(),
                                   [&](const auto& h) { return h.get() == handle; });
    if (!known || !handle->open || handle->device >= s.devices.size()) {
        s.record.misuse.push_back(std::string(call) + " on a closed or unknown handle");
        return nullptr;
    }
    return &s.devices[handle->device];
}

wchar_t* CopyWide(const std::wstring& text) {
    auto* copy = new wchar_t[text.size() + 1];
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

char* CopyNarrow(const std::string& text) {
    auto* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The member pointers choose which failure flag and which text apply, so both string calls share
// this body. A long text is cut to fit: with room for 4 characters, "MOBRIX" becomes "MOB" and a
// terminator.
int CopyString(hid_device* handle, wchar_t* out, size_t maxlen, bool Device::*fails,
               std::wstring Device::*text, const char* call) {
    const Device* device = DeviceOf(handle, call);
    // A maxlen of 0 must stop here, as maxlen - 1 would wrap round to a huge size.
    if (!device || device->*fails || maxlen == 0) return -1;
    const std::wstring& value = device->*text;
    const std::size_t n = std::min(value.size(), maxlen - 1);
    std::wmemcpy(out, value.c_str(), n);
    out[n] = L'\0';
    return 0;
}

}  // namespace

std::vector<Device>& Devices() {
    return S().devices;
}
const Record& Calls() {
    return S().record;
}

int OpenHandles() {
    const auto& handles = S().handles;
    // Closed handles stay in the list, so its size would count too many.
    return static_cast<int>(
        std::count_if(handles.begin(), handles.end(), [](const auto& h) { return h->open; }));
}

void SetInitFailure(const std::wstring& reason) {
    S().initFailure = reason;
}

int InitCalls() {
    return S().initCalls;
}

void SetUnfiltered(bool unfiltered) {
    S().unfiltered = unfiltered;
}

void Reset() {
    // Walks a copy, because each free erases from the set itself. This must come before State is
    // replaced, or the addresses would be lost and the lists leaked.
    for (hid_device_info* list : std::set(S().lists)) hid_free_enumeration(list);
    S() = State{};
}

}  // namespace fakehid

using fakehid::S;

extern "C" {

int HID_API_EXPORT_CALL hid_init(void) {
    // Failed starts count as well.
    ++S().initCalls;
    return S().initFailure.empty() ? 0 : -1;
}

const wchar_t* HID_API_EXPORT_CALL hid_error(hid_device* dev) {
    if (dev) return L"a device error";
    // The reason is handed out as a pointer into State, so it holds only until the reason is set
    // again or Reset runs.
    return S().initFailure.empty() ? L"Success" : S().initFailure.c_str();
}

hid_device_info* HID_API_EXPORT_CALL hid_enumerate(unsigned short vendor_id,
                                                   unsigned short product_id) {
    hid_device_info* head = nullptr;
    // Points at the link to fill next, which keeps the devices in order and needs no special case
    // for the first.
    hid_device_info** tail = &head;
    for (const fakehid::Device& d : S().devices) {
        // An ID of 0 matches every device, as in hidapi. Asked for 0x16C0 and 0x05DF, a device
        // with product 0x05DC is left out unless the fake is unfiltered.
        const bool wanted = (vendor_id == 0 || vendor_id == d.vendorId) &&
                            (product_id == 0 || product_id == d.productId);
        if (!wanted && !S().unfiltered) continue;
        if (d.gone) continue;  // unplugged: the system lists it no more
        auto* info = new hid_device_info{};
        info->path = fakehid::CopyNarrow(d.path);
        info->vendor_id = d.vendorId;
        info->product_id = d.productId;
        info->manufacturer_string = fakehid::CopyWide(d.manufacturer);
        info->product_string = fakehid::CopyWide(d.product);
        info->serial_number = fakehid::CopyWide(d.serial);
        *tail = info;
        tail = &info->next;
    }
    // With no match the caller gets null and has nothing to free, so no list is counted.
    if (head) {
        S().lists.insert(head);
        ++S().record.liveEnumerations;
    }
    return head;
}

void HID_API_EXPORT_CALL hid_free_enumeration(hid_device_info* devs) {
    if (!devs) return;
    // An unknown list is left untouched, since its memory may already be freed.
    if (S().lists.erase(devs) == 0) {
        S().record.misuse.push_back("hid_free_enumeration of an unknown list");
        return;
    }
    --S().record.liveEnumerations;
    while (devs) {
        hid_device_info* next = devs->next;
        delete[] devs->path;
        delete[] devs->manufacturer_string;
        delete[] devs->product_string;
        delete[] devs->serial_number;
        delete devs;
        devs = next;
    }
}

hid_device* HID_API_EXPORT_CALL hid_open_path(const char* path) {
    auto& devices = S().devices;
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const fakehid::Device& d) { return d.path == path; });
    if (it == devices.end()) return nullptr;
    // A refusal sets errno for the caller to read and leaves neither a handle nor an event behind.
    if (it->openFails) {
        errno = it->openErrno;
        return nullptr;
    }
    // Each handle has its own allocation, so pointers already given out stay valid as this list
    // grows.
    S().handles.push_back(std::make_unique<hid_device_>(
        hid_device_{static_cast<std::size_t>(it - devices.begin()), true}));
    S().record.events.push_back("open " + it->path);
    return S().handles.back().get();
}

void HID_API_EXPORT_CALL hid_close(hid_device* dev) {
    fakehid::Device* device = fakehid::DeviceOf(dev, "hid_close");
    // A second close ends here: it is noted as misuse and logs no event.
    if (!device) return;
    dev->open = false;
    S().record.events.push_back("close " + device->path);
}

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string,
                                                    size_t maxlen) {
    return fakehid::CopyString(dev, string, maxlen, &fakehid::Device::manufacturerFails,
                               &fakehid::Device::manufacturer, "hid_get_manufacturer_string");
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return fakehid::CopyString(dev, string, maxlen, &fakehid::Device::productFails,
                               &fakehid::Device::product, "hid_get_product_string");
}

int HID_API_EXPORT_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data,
                                                size_t length) {
    fakehid::Device* device = fakehid::DeviceOf(dev, "hid_send_feature_report");
    if (!device) return -1;
    // With refuseFeatureFrom at 2, the first two reports raise featuresTaken to 2 and the third is
    // refused. A refused report is recorded but not counted, so later ones are refused too.
    const bool refused = device->gone || (device->refuseFeatureFrom &&
                                          device->featuresTaken >= *device->refuseFeatureFrom);
    S().record.features.push_back({device->path, {data, data + length}, !refused});
    if (refused) return -1;
    ++device->featuresTaken;
    return static_cast<int>(length);
}

int HID_API_EXPORT_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length,
                                         int milliseconds) {
    fakehid::Device* device = fakehid::DeviceOf(dev, "hid_read_timeout");
    if (!device) return -1;
    // Noted for TearDown, yet still answered, so the test runs on to its end.
    if (milliseconds < 0) S().record.misuse.push_back("hid_read_timeout without a time limit");

    // Nothing here ever sleeps: a report that has not arrived is a timeout at once.
    int result = 0;
    auto& input = device->input;
    // Being gone comes before queued input: a report already waiting is not delivered once the
    // device is unplugged.
    if (device->gone) {
        result = -1;
    } else if (!input.empty() && input.front().afterFeatures <= device->featuresTaken) {
        const auto& bytes = input.front().bytes;
        // A report longer than the buffer loses its tail, because the whole report leaves the
        // queue below.
        const std::size_t n = std::min(bytes.size(), length);
        std::memcpy(data, bytes.data(), n);
        result = static_cast<int>(n);
        input.erase(input.begin());
    }
    S().record.reads.push_back({device->path, milliseconds, result});
    return result;
}

}  // extern "C"
