// The cancel path of the long-running commands, run in-process: the test
// raises the flag that Ctrl-C raises, so it runs wherever no signal can be
// sent (on Windows). Tests that send the real signal live in cli_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/run.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace quandor::cli;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs quandorctl with args while a second thread keeps raising the flag, as
// a user pressing Ctrl-C again and again would, until the command returns.
// The command clears the flag when it starts its loop, so an early raise is
// lost; a later one ends the run.
Outcome RunInterrupted(std::vector<std::string> args) {
    args.insert(args.begin(), "quandorctl");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());

    std::atomic<bool> running{true};
    std::thread presser([&] {
        while (running.load()) {
            RaiseInterrupt();
            // Only paces the presses so the loop does not spin a core: no
            // deadline hangs on it. The run ends when the command sees the
            // flag, however late a busy machine lets it look.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Outcome o;
    o.exitCode = Run(static_cast<int>(argv.size()), argv.data());
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    running.store(false);
    presser.join();
    return o;
}

class CancelByFlag : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per case: ctest runs the cases of this program side by side.
        dir_ = quandor::testing::MakeScratchFolder(
            std::string("quandorctl_cancel_by_flag_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(CancelByFlag, CancelsAnUpgradeBeforeTheNextBlockAndRestoresTheAdapter) {
    // 200 bytes: four blocks. Block 2 is asked for again forever, so only the
    // flag ends the run.
    const fs::path firmware = dir_ / "fw.bin";
    std::string bytes(200, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    std::ofstream(firmware, std::ios::binary) << bytes;

    const Outcome o =
        RunInterrupted({"--simulate=stuck=2", "firmware", "flash", firmware.string()});
    EXPECT_EQ(o.exitCode, kExitDevice) << o.err;
    EXPECT_NE(o.err.find("upgrade cancel"), std::string::npos) << o.err;
    EXPECT_NE(o.out.find("output off"), std::string::npos) << "the adapter was restored\n" << o.out;
}

TEST_F(CancelByFlag, EndsACycleCleanly) {
    const Outcome o = RunInterrupted({"--simulate", "position", "cycle"});
    EXPECT_EQ(o.exitCode, kExitOk) << o.err;
    EXPECT_EQ(o.err, "");
}

}  // namespace
