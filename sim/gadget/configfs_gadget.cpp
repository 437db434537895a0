#include "sim/gadget/configfs_gadget.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quandor::sim {

std::string gConfigfsRoot = "/sys/kernel/config/usb_gadget";
std::string gUdcClass = "/sys/class/udc";
const char kGadgetMark[] = "made by quandor-gadget";
const char kGadgetMarkFile[] = "configs/c.1/strings/0x409/configuration";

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
    error = "cannot make " + folder.string() + ": " +
            (ec ? ec.message() : std::string("it exists already"));
    return false;
}

// What is in folder, or as much of it as could be read: configfs and sysfs
// folders can go away while they are listed.
std::vector<fs::path> Entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    return entries;
}

// The controllers bound to a gadget already.
std::vector<std::string> UdcsInUse() {
    std::vector<std::string> used;
    for (const fs::path& gadget : Entries(gConfigfsRoot)) {
        const std::string udc = ReadAttribute(gadget / "UDC");
        if (!udc.empty()) used.push_back(udc);
    }
    return used;
}

std::string FreeUdc() {
    const std::vector<std::string> used = UdcsInUse();
    std::vector<std::string> names;
    for (const fs::path& udc : Entries(gUdcClass)) names.push_back(udc.filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (std::find(used.begin(), used.end(), name) == used.end()) return name;
    return {};
}

bool Populate(const GadgetSettings& settings, const fs::path& gadget, std::string& error) {
    const fs::path strings = gadget / "strings/0x409";
    const fs::path function = gadget / kFunction;
    const fs::path config = gadget / kConfig;
    // The mark first, so that a gadget left half made by a run that was
    // killed can still be removed by this program. configfs makes a
    // configuration's strings folder with it.
    if (!MakeFolder(config, error) || !MakeFolder(config / "strings/0x409", error) ||
        !WriteAttribute(gadget / kGadgetMarkFile, kGadgetMark, error))
        return false;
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
    std::error_code ec;
    if (!fs::exists(function / "no_out_endpoint", ec)) {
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
        !WriteAttribute(config / "MaxPower", "100", error))
        return false;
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

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Unbinds and takes down the gadget at folder, whoever made it: the callers
// have made sure it is one of this program's.
bool TakeDown(const fs::path& gadget, std::string& error) {
    if (!ReadAttribute(gadget / "UDC").empty() && !WriteAttribute(gadget / "UDC", "\n", error))
        return false;
    // configfs takes its folders down one by one, innermost first; rmdir of
    // a folder that was never made is no problem.
    std::error_code ec;
    fs::remove(gadget / kConfig / "hid.usb0", ec);
    for (const char* folder :
         {"configs/c.1/strings/0x409", kConfig, kFunction, "strings/0x409", ""}) {
        const fs::path target = gadget / folder;
        if (Exists(target) && ::rmdir(target.c_str()) != 0) {
            error = "cannot remove " + target.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string GadgetNameProblem(const std::string& name) {
    if (name.empty()) return "the gadget name is empty";
    if (name == ".") return "'.' is no gadget name: it stands for the gadgets' folder itself";
    if (name == "..") return "'..' is no gadget name: it stands for the folder above the gadgets'";
    if (name.find('/') != std::string::npos)
        return "the gadget name '" + name + "' holds a '/': it must be one folder's name";
    if (name.size() > NAME_MAX)
        return "the gadget name is " + std::to_string(name.size()) +
               " bytes long: a folder's name takes at most " + std::to_string(NAME_MAX);
    return {};
}

bool CreateGadget(const GadgetSettings& settings, std::string& path, std::string& error) {
    error = GadgetNameProblem(settings.name);
    if (!error.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(gConfigfsRoot, ec)) {
        error = gConfigfsRoot +
                " is missing: mount configfs on /sys/kernel/config and load libcomposite";
        return false;
    }
    const fs::path gadget = fs::path(gConfigfsRoot) / settings.name;
    if (Exists(gadget)) {
        error = "a gadget named " + settings.name + " exists already";
        return false;
    }
    // Made here, or not at all: one that came meanwhile is not this run's.
    if (!MakeFolder(gadget, error)) return false;
    if (!Populate(settings, gadget, error)) {
        std::string ignored;
        (void)TakeDown(gadget, ignored);  // the first problem is the one to tell
        return false;
    }
    path = NodeOf(gadget);
    const auto until = std::chrono::steady_clock::now() + kNodeWait;
    while (!path.empty() && !Exists(path) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (path.empty() || !Exists(path)) {
        error = "the gadget is bound, but its /dev/hidgN node did not appear";
        return false;
    }
    return true;
}

bool RemoveGadget(const std::string& name, std::string& error) {
    error = GadgetNameProblem(name);
    if (!error.empty()) return false;
    const fs::path gadget = fs::path(gConfigfsRoot) / name;
    std::error_code ec;
    if (!fs::is_directory(gadget, ec)) {
        error = "no gadget named '" + name + "' in " + gConfigfsRoot;
        return false;
    }
    if (ReadAttribute(gadget / kGadgetMarkFile) != kGadgetMark) {
        error = "the gadget '" + name + "' was not made by quandor-gadget (its " + kGadgetMarkFile +
                " is not '" + kGadgetMark +
                "'), so it is left as it is: take it down by hand if it is no longer wanted";
        return false;
    }
    return TakeDown(gadget, error);
}

}  // namespace quandor::sim
