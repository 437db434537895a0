#include "link/hidapi/hidapi_transport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <mutex>

// Debian and vcpkg install the header under hidapi/; a hidapi built from
// source or found through pkg-config puts that folder on the include path.
#if __has_include(<hidapi/hidapi.h>)
#include <hidapi/hidapi.h>
#else
#include <hidapi.h>
#endif

#ifndef _WIN32
#include <langinfo.h>
#endif

#include "link/adapter_help.h"
#include "link/adapter_ids.h"

namespace quandor {
namespace {

// An input report of a full-speed device is at most 64 bytes; hidapi puts a
// report-ID byte in front only for numbered reports. The adapter's reports
// are shorter, but a smaller buffer would cut a longer stray report short and
// leave its tail to be read as the next report on some backends.
constexpr std::size_t kReadBuffer = 65;

// A device that keeps streaming input must not hold the link forever.
constexpr int kMaxDiscardedReports = 64;

// Wide characters for a device string, terminator included; the longest
// string a USB descriptor can hold is 126 units.
constexpr std::size_t kStringUnits = 256;

// hid_init is process-wide and not thread-safe. hid_exit is never called: other
// transports may still be using the library, and the process end frees it.
// A failed start is tried again by the next call, and its reason kept.
std::mutex gStartMutex;
bool gStarted = false;
std::string gStartProblem;

bool StartHidapi() {
    std::lock_guard lock(gStartMutex);
    if (gStarted) return true;
    gStarted = hid_init() == 0;
    if (gStarted) {
        gStartProblem.clear();
    } else {
        // The library keeps the reason of its last failure without a device.
        const std::string reason = DeviceStringToUtf8(hid_error(nullptr));
        gStartProblem = reason.empty() ? "hid_init failed and gave no reason" : reason;
    }
    return gStarted;
}

std::string StartProblem() {
    std::lock_guard lock(gStartMutex);
    return gStartProblem;
}

bool NarrowsTo(const wchar_t* text, const char* expected) {
    return NarrowDeviceString(text) == expected;
}

bool HasAdapterStrings(hid_device* device) {
    wchar_t text[kStringUnits] = {};
    if (hid_get_manufacturer_string(device, text, kStringUnits) < 0) return false;
    text[kStringUnits - 1] = L'\0';
    if (!NarrowsTo(text, kAdapterManufacturer)) return false;

    std::wmemset(text, L'\0', kStringUnits);
    if (hid_get_product_string(device, text, kStringUnits) < 0) return false;
    text[kStringUnits - 1] = L'\0';
    return NarrowsTo(text, kAdapterProduct);
}

// The enumeration's own strings do not need an open handle, so they tell
// whether a device that refused to open was the adapter at all. A string the
// backend could not read proves nothing either way.
bool CouldBeAdapter(const hid_device_info& info) {
    const auto fits = [](const wchar_t* text, const char* expected) {
        return !text || !*text || NarrowsTo(text, expected);
    };
    return fits(info.manufacturer_string, kAdapterManufacturer) &&
           fits(info.product_string, kAdapterProduct);
}

// deniedAccess: the system said the user may not open it (EACCES, EPERM);
// then the node's owner, group and mode tell why and what fixes it.
std::string RefusedMessage(const std::string& path, bool deniedAccess) {
    const NodeVerdict verdict =
        deniedAccess ? JudgeNode(path, LookAtNode(path), InstalledUdevRule()) : NodeVerdict{};
    if (!verdict.what.empty())
        return "An adapter was found at " + path + " but may not be opened: " + verdict.what +
               ". " + verdict.fix + " 'quandorctl doctor' tells more.";
    std::string message =
        "An adapter was found at " + path + " but could not be opened (permission denied?).";
    if (const std::string advice = UdevRuleAdvice(); !advice.empty()) message += " " + advice;
    return message + " 'quandorctl doctor' tells more.";
}

}  // namespace

std::string HidLibraryProblem() {
    return StartHidapi() ? std::string() : StartProblem();
}

bool DecodeDeviceStringsAsUtf8() {
#ifdef _WIN32
    return true;  // the system hands the strings over as UTF-16: no locale is involved
#else
    const auto isUtf8 = [] {
        const std::string codeset = nl_langinfo(CODESET);
        return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8";
    };
    if (std::setlocale(LC_CTYPE, "") && isUtf8()) return true;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) && isUtf8()) return true;
    return false;
#endif
}

HidLook LookForAdapters() {
    HidLook look;
    if (!StartHidapi()) {
        look.libraryProblem = StartProblem();
        return look;
    }
    std::vector<HidDeviceSeen>& seen = look.devices;
    hid_device_info* const list = hid_enumerate(kAdapterVendorId, kAdapterProductId);
    for (const hid_device_info* info = list; info; info = info->next) {
        if (info->vendor_id != kAdapterVendorId || info->product_id != kAdapterProductId) continue;
        if (!info->path) continue;
        HidDeviceSeen device;
        device.path = info->path;
        device.manufacturer = DeviceStringToUtf8(info->manufacturer_string);
        device.product = DeviceStringToUtf8(info->product_string);
        device.serial = DeviceStringToUtf8(info->serial_number);
        // hidapi decodes Linux's strings by the C library's locale, and
        // without a UTF-8 one a name beyond ASCII comes back empty; sysfs has
        // them as the kernel keeps them.
        if (const auto usb = UsbStringsOfHidraw(device.path)) {
            device.manufacturer = usb->manufacturer;
            device.product = usb->product;
            device.serial = usb->serial;
        }
        const auto fits = [](const std::string& text, const char* expected) {
            return text.empty() || text == expected;
        };
        device.couldBeAdapter = fits(device.manufacturer, kAdapterManufacturer) &&
                                fits(device.product, kAdapterProduct);
        errno = 0;
        if (hid_device* const opened = hid_open_path(info->path)) {
            device.opens = true;
            hid_close(opened);
        } else if (errno != 0) {
            device.openProblem = std::strerror(errno);
            device.refusedAccess = errno == EACCES || errno == EPERM;
            if (device.refusedAccess) device.access = LookAtNode(device.path);
        }
        seen.push_back(std::move(device));
    }
    hid_free_enumeration(list);
    return look;
}

HidapiTransport::~HidapiTransport() {
    Close();
}

void HidapiTransport::Close() {
    if (device_) hid_close(device_);
    device_ = nullptr;
    path_.clear();
    problem_.clear();
    gone_ = false;
}

void HidapiTransport::Failed() {
    problem_ = DeviceStringToUtf8(hid_error(device_));
    (void)Look();
}

HidTransport::Presence HidapiTransport::Look() {
    if (!device_) return Presence::Closed;
    if (gone_) return Presence::Gone;
    // A read that does not wait asks the handle itself, so a device pulled
    // and plugged in again between two looks is seen as the new device it
    // is, though the system lists one at the same path. A report it finds
    // waiting answers no request any more.
    unsigned char buffer[kReadBuffer];
    if (hid_read_timeout(device_, buffer, sizeof buffer, 0) < 0) gone_ = true;
    return gone_ ? Presence::Gone : Presence::Here;
}

OpenResult HidapiTransport::Open() {
    Close();
    if (!StartHidapi())
        return {false, "The HID library could not be started. It says: " + StartProblem()};

    hid_device_info* const list = hid_enumerate(kAdapterVendorId, kAdapterProductId);
    std::string refusedPath;
    bool deniedAccess = false;
    for (const hid_device_info* info = list; info && !device_; info = info->next) {
        // Not every backend filters by ID, and an unfiltered list holds
        // devices that should not even be opened.
        if (info->vendor_id != kAdapterVendorId || info->product_id != kAdapterProductId) continue;
        if (!info->path) continue;

        errno = 0;
        hid_device* const candidate = hid_open_path(info->path);
        if (!candidate) {
            if (refusedPath.empty() && CouldBeAdapter(*info)) {
                refusedPath = info->path;
                deniedAccess = errno == EACCES || errno == EPERM;
            }
            continue;
        }
        if (HasAdapterStrings(candidate)) {
            device_ = candidate;
            path_ = info->path;
        } else {
            hid_close(candidate);
        }
    }
    hid_free_enumeration(list);

    if (device_) return {true, {}};
    return {false, refusedPath.empty() ? std::string() : RefusedMessage(refusedPath, deniedAccess)};
}

bool HidapiTransport::SendFeature(const std::uint8_t (&report)[kReportSize]) {
    if (!device_) return false;
    if (hid_send_feature_report(device_, report, kReportSize) >= 0) return true;
    Failed();
    return false;
}

HidTransport::ReadResult HidapiTransport::ReadInput(std::uint8_t (&payload)[kPayload],
                                                    int timeoutMs) {
    std::fill(std::begin(payload), std::end(payload), std::uint8_t{0});
    if (!device_) return ReadResult::Error;

    // A negative timeout would make hidapi wait without limit.
    unsigned char buffer[kReadBuffer] = {};
    const int timeout = std::max(timeoutMs, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    int wait = timeout;
    int got = 0;
    for (;;) {
        errno = 0;
        got = hid_read_timeout(device_, buffer, sizeof buffer, wait);
        // A signal (Ctrl-C, for the command that then stops cleanly) cuts
        // hidapi's wait short with an error; the adapter is still there.
        if (got >= 0 || errno != EINTR) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    if (got < 0) {
        // hidapi says a failed read of a device that went away the same way
        // as any other failure.
        Failed();
        return ReadResult::Error;
    }
    if (got == 0) return ReadResult::Timeout;
    // The adapter's reports are unnumbered, so hidapi hands them over without
    // the report-ID byte: the first bytes are payload.
    std::memcpy(payload, buffer, std::min<std::size_t>(static_cast<std::size_t>(got), kPayload));
    return ReadResult::Ok;
}

void HidapiTransport::DiscardPendingInput() {
    if (!device_) return;
    unsigned char buffer[kReadBuffer];
    for (int i = 0; i < kMaxDiscardedReports; ++i) {
        if (hid_read_timeout(device_, buffer, sizeof buffer, 0) <= 0) break;
    }
}

std::string HidapiTransport::Describe() const {
    if (!device_) return "no adapter";
    return std::string(kAdapterManufacturer) + " " + kAdapterProduct + " at " + path_;
}

}  // namespace quandor
