#include "link/adapter_help.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quandor {

namespace fs = std::filesystem;

std::string UdevRuleAdvice() {
#ifdef __linux__
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        const fs::path rule = fs::path(folder) / kUdevRuleName;
        std::error_code ec;
        if (fs::exists(rule, ec))
            return "The udev rule is installed (" + rule.string() +
                   "), but the adapter's node has not got it yet: unplug the adapter and plug it "
                   "in again (or run 'sudo udevadm trigger'). The rule lets the user at the "
                   "computer's seat open it; over ssh, add yourself to the node's group instead.";
    }
    return std::string("The udev rule that lets you open the adapter is not installed: copy ") +
           kUdevRuleName +
           " (in Quandor's sources under packaging/linux/; the Debian package installs it) "
           "to /etc/udev/rules.d/, run 'sudo udevadm control --reload', then unplug the "
           "adapter and plug it in again.";
#else
    return {};
#endif
}

namespace {

std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

bool HasHidraw(const fs::path& device) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             device, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == "hidraw") return true;
    }
    return false;
}

}  // namespace

std::vector<UsbDeviceWithoutHidraw> FindUsbWithoutHidraw(std::uint16_t vendorId,
                                                         std::uint16_t productId,
                                                         const std::string& sysfs) {
    std::vector<UsbDeviceWithoutHidraw> found;
    char vid[8], pid[8];
    std::snprintf(vid, sizeof vid, "%04x", vendorId);
    std::snprintf(pid, sizeof pid, "%04x", productId);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(sysfs) / "bus/usb/devices", ec)) {
        const fs::path device = fs::canonical(entry.path(), ec);
        if (ec || FirstLine(device / "idVendor") != vid || FirstLine(device / "idProduct") != pid)
            continue;
        if (!HasHidraw(device))
            found.push_back({entry.path().filename().string(), FirstLine(device / "product")});
    }
    return found;
}

}  // namespace quandor
