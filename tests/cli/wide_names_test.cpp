// File names beyond ASCII, with the commands run in-process by a program
// built without the UTF-8 code page: on Windows its narrow calls (fopen, an
// ifstream on a std::string) read names in the ANSI code page and would find
// "Ã©tÃ©.dat" for "été.dat", as on a Windows that ignores the manifest. Every
// name must reach the file system as a path. Elsewhere names are bytes and
// this runs the same commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "common/windows_api.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace quandor::cli;

const std::string kName = "\xC3\xA9t\xC3\xA9";  // été

class WideNames : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = quandor::testing::MakeScratchFolder(
            std::string("quandorctl_wide_names_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Utf8(const fs::path& path) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }
    fs::path PathOf(const std::string& name) const {
        return dir_ / fs::path(std::u8string(name.begin(), name.end()));
    }
    // The name under the scratch folder, as a user would type it (UTF-8).
    std::string At(const std::string& name) const { return Utf8(PathOf(name)); }

    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "quandorctl");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = quandor::cli::Run(static_cast<int>(argv.size()), argv.data());
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return code;
    }
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.insert(Utf8(entry.path().filename()));
        return names;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(WideNames, SettingsStateAndLogKeepTheirNames) {
    const std::string state = "--simulate=version=0x14,state=" + At(kName + ".json");
    ASSERT_EQ(Run({state, "settings", "set", "Punch=40"}), kExitOk) << err_;
    ASSERT_EQ(Run({state, "settings", "read", "--out", At(kName + ".dat")}), kExitOk) << err_;
    ASSERT_EQ(Run({"settings", "show", At(kName + ".dat")}), kExitOk) << err_;
    EXPECT_EQ(Run({"--simulate=fleet=0x14", "settings", "write", At(kName + ".dat"), "--each",
                   "--count", "1", "--log", At(kName + ".csv")}),
              kExitOk)
        << err_;

    EXPECT_EQ(Listing(), (std::set<std::string>{kName + ".csv", kName + ".dat", kName + ".json",
                                                kName + ".json.lock"}));
    std::ifstream log(PathOf(kName + ".csv"), std::ios::binary);
    const std::string rows(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(rows.find(",1,1,0x14,ok,\n"), std::string::npos) << rows;
}

TEST_F(WideNames, AnUpgradeKeepsTheSettingsBesideAFirmwareNamedBeyondAscii) {
    std::ofstream(PathOf(kName + ".bin"), std::ios::binary) << std::string(200, '\x5A');
    const std::string state = "--simulate=state=" + At("servo.json");
    ASSERT_EQ(Run({state, "firmware", "flash", At(kName + ".bin"), "--keep-settings"}), kExitOk)
        << err_;
    const std::string saved = "settings saved in " + At(kName + "-servo1-");
    EXPECT_NE(out_.find(saved), std::string::npos) << out_;
    int backups = 0;
    for (const std::string& name : Listing())
        backups += name.rfind(kName + "-servo1-", 0) == 0 && name.ends_with(".dat");
    EXPECT_EQ(backups, 1);
}

#ifdef _WIN32
// What quandorctl prints is UTF-8; a console left at its OEM code page would
// show "été.dat" as "Ã©tÃ©.dat". The test lets go of any console it has and
// makes one of its own, so that it knows the code page it starts from.
TEST(ConsoleUtf8, TheConsoleShowsUtf8WhileTheProgramRunsAndItsOwnCodePageAfter) {
    FreeConsole();
    {
        const ConsoleUtf8 noConsole;  // no console: nothing is set or put back, and nothing fails
    }
    ASSERT_TRUE(AllocConsole());
    ASSERT_TRUE(SetConsoleOutputCP(850));
    {
        const ConsoleUtf8 console;
        EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    }
    EXPECT_EQ(GetConsoleOutputCP(), 850u);
    ASSERT_TRUE(SetConsoleOutputCP(CP_UTF8));
    {
        const ConsoleUtf8 console;  // already UTF-8: left as it is
    }
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    FreeConsole();
}
#endif

}  // namespace
