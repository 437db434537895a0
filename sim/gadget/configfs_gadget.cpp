#include "sim/gadget/configfs_gadget.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quandor::sim {

std::string gConfigfsRoot = "/sys/kernel/config/usb_gadget";
std::string gUdcClass = "/sys/class/udc";

namespace fs = std::filesystem;

namespace {

// The adapter's report descriptor: a vendor-defined collection with 8 bytes
// of input and 8 bytes of feature report, no report IDs.
constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // usage page (vendor defined 0xFF00)
    0x09, 0x01,        // usage 1
    0xA1, 0x01,        // collection (application)
    0x15, 0x00,        //   logical minimum 0
    0x26, 0xFF, 0x00,  //   logical maximum 255
    0x75, 0x08,        //   report size 8 bits
    0x95, 0x08,        //   report count 8
    0x09, 0x01,        //   usage 1
    0x81, 0x02,        //   input (data, variable, absolute)
    0x95, 0x08,        //   report count 8
    0x09, 0x01,        //   usage 1
    0xB1, 0x02,        //   feature (data, variable, absolute)
    0xC0,              // end collection
};

constexpr char kFunction[] = "functions/hid.usb0";
constexpr char kConfig[] = "configs/c.1";

// How long the gadget's /dev/hidgN may take to appear after binding.
constexpr auto kNodeWait = std::chrono::seconds(5);

bool WriteAttribute(const fs::path& file, const std::string& value, std::string& error) {
    std::ofstream out(file, std::ios::binary);
    out << value;
    out.close();
    if (out) return true;
    error = "cannot write " + file.string() + ": " + std::strerror(errno);
    return false;
}

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

std::string Hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

bool MakeFolder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (fs::create_directory(folder, ec)) return true;
    error = "cannot make " + folder.string() + ": " + ec.message();
    return false;
}

// The controllers bound to a gadget already.
std::vector<std::string> UdcsInUse() {
    std::vector<std::string> used;
    std::error_code ec;
    for (const auto& gadget : fs::directory_iterator(gConfigfsRoot, ec)) {
        const std::string udc = ReadAttribute(gadget.path() / "UDC");
        if (!udc.empty()) used.push_back(udc);
    }
    return used;
}

std::string FreeUdc() {
    const std::vector<std::string> used = UdcsInUse();
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& udc : fs::directory_iterator(gUdcClass, ec))
        names.push_back(udc.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (std::find(used.begin(), used.end(), name) == used.end()) return name;
    return {};
}

bool Populate(const GadgetSettings& settings, const fs::path& gadget, std::string& error) {
    const fs::path strings = gadget / "strings/0x409";
    const fs::path function = gadget / kFunction;
    const fs::path config = gadget / kConfig;
    if (!WriteAttribute(gadget / "idVendor", Hex(settings.vendorId), error) ||
        !WriteAttribute(gadget / "idProduct", Hex(settings.productId), error) ||
        !WriteAttribute(gadget / "bcdDevice", "0x0100", error) ||
        !WriteAttribute(gadget / "bcdUSB", "0x0200", error) || !MakeFolder(strings, error) ||
        !WriteAttribute(strings / "manufacturer", settings.manufacturer, error) ||
        !WriteAttribute(strings / "product", settings.product, error) ||
        !WriteAttribute(strings / "serialnumber", settings.serial, error) ||
        !MakeFolder(function, error))
        return false;
    // Without it the host's feature reports never reach /dev/hidgN.
    if (!fs::exists(function / "no_out_endpoint")) {
        error =
            "this kernel's HID gadget function has no no_out_endpoint attribute, so feature "
            "reports cannot reach the gadget program (Linux 6.0 or later is needed)";
        return false;
    }
    const std::string descriptor(std::begin(kReportDescriptor), std::end(kReportDescriptor));
    if (!WriteAttribute(function / "protocol", "0", error) ||
        !WriteAttribute(function / "subclass", "0", error) ||
        !WriteAttribute(function / "report_length", "8", error) ||
        !WriteAttribute(function / "no_out_endpoint", "1", error) ||
        !WriteAttribute(function / "report_desc", descriptor, error) ||
        !MakeFolder(config, error) || !WriteAttribute(config / "MaxPower", "100", error))
        return false;
    std::error_code ec;
    fs::create_directory_symlink(function, config / "hid.usb0", ec);
    if (ec) {
        error = "cannot link the HID function into the configuration: " + ec.message();
        return false;
    }
    const std::string udc = settings.udc.empty() ? FreeUdc() : settings.udc;
    if (udc.empty()) {
        error = "no free USB device controller in " + gUdcClass +
                " (load dummy_hcd, or the driver of the board's device port)";
        return false;
    }
    return WriteAttribute(gadget / "UDC", udc, error);
}

// /dev/hidgN, from the minor number of the function's character device.
std::string NodeOf(const fs::path& gadget) {
    const std::string dev = ReadAttribute(gadget / kFunction / "dev");
    const auto colon = dev.find(':');
    if (colon == std::string::npos) return {};
    return "/dev/hidg" + dev.substr(colon + 1);
}

}  // namespace

bool CreateGadget(const GadgetSettings& settings, std::string& path, std::string& error) {
    if (settings.name.empty() || settings.name.find('/') != std::string::npos ||
        settings.name == "." || settings.name == "..") {
        error = "bad gadget name '" + settings.name + "'";
        return false;
    }
    if (!fs::is_directory(gConfigfsRoot)) {
        error = gConfigfsRoot +
                " is missing: mount configfs on /sys/kernel/config and load libcomposite";
        return false;
    }
    const fs::path gadget = fs::path(gConfigfsRoot) / settings.name;
    if (fs::exists(gadget)) {
        error = "a gadget named " + settings.name + " exists already";
        return false;
    }
    if (!MakeFolder(gadget, error)) return false;
    if (!Populate(settings, gadget, error)) {
        std::string ignored;
        (void)RemoveGadget(settings.name, ignored);  // the first problem is the one to tell
        return false;
    }
    path = NodeOf(gadget);
    const auto until = std::chrono::steady_clock::now() + kNodeWait;
    while (!path.empty() && !fs::exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (path.empty() || !fs::exists(path)) {
        error = "the gadget is bound, but its /dev/hidgN node did not appear";
        return false;
    }
    return true;
}

bool RemoveGadget(const std::string& name, std::string& error) {
    const fs::path gadget = fs::path(gConfigfsRoot) / name;
    if (name.empty() || name.find('/') != std::string::npos || !fs::is_directory(gadget)) {
        error = "no gadget named '" + name + "' in " + gConfigfsRoot;
        return false;
    }
    if (!ReadAttribute(gadget / "UDC").empty() && !WriteAttribute(gadget / "UDC", "\n", error))
        return false;
    // configfs takes its folders down one by one, innermost first; rmdir of
    // a folder that was never made is no problem.
    std::error_code ec;
    fs::remove(gadget / kConfig / "hid.usb0", ec);
    for (const char* folder :
         {"configs/c.1/strings/0x409", kConfig, kFunction, "strings/0x409", ""}) {
        const fs::path target = gadget / folder;
        if (fs::exists(target) && ::rmdir(target.c_str()) != 0) {
            error = "cannot remove " + target.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace quandor::sim
