#include "link/adapter_help.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_folder.h"

namespace quandor {
namespace {

namespace fs = std::filesystem;

// A USB device as Linux's sysfs shows it: a folder under devices/ with its
// IDs, linked from bus/usb/devices/.
void AddDevice(const fs::path& sysfs, const std::string& name, const std::string& vid,
               const std::string& pid, bool withHidraw) {
    const fs::path device = sysfs / "devices/platform/usb1" / name;
    fs::create_directories(device);
    std::ofstream(device / "idVendor") << vid << "\n";
    std::ofstream(device / "idProduct") << pid << "\n";
    std::ofstream(device / "product") << "Quandor\n";
    if (withHidraw)
        fs::create_directories(device / (name + ":1.0/0003:16C0:05DF.0001/hidraw/hidraw0"));
    fs::create_directories(sysfs / "bus/usb/devices");
    fs::create_directory_symlink(device, sysfs / "bus/usb/devices" / name);
}

TEST(UsbWithoutHidraw, OnlyDevicesWithTheIdsAndNoHidrawNodeAreNamed) {
#ifdef _WIN32
    GTEST_SKIP() << "sysfs is Linux's; the look finds nothing elsewhere";
#endif
    const fs::path sysfs = testing::MakeScratchFolder("usb_without_hidraw");
    AddDevice(sysfs, "1-1", "16c0", "05df", true);
    AddDevice(sysfs, "1-2", "16c0", "05df", false);
    AddDevice(sysfs, "1-3", "1234", "05df", false);
    const auto found = FindUsbWithoutHidraw(0x16C0, 0x05DF, sysfs.string());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "1-2");
    EXPECT_EQ(found[0].product, "Quandor");
    EXPECT_TRUE(FindUsbWithoutHidraw(0x16C0, 0x05DF, (sysfs / "missing").string()).empty());
    fs::remove_all(sysfs);
}

}  // namespace
}  // namespace quandor
