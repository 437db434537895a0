// A reply whose error byte is not 0 is a failed step in every command: the
// simulator's refuse=K sets the range bit in the K-th reply, and the command
// must stop there with exit status 2, naming the step and the bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using quandor::testing::ProcessResult;
using quandor::testing::RunProcess;

struct RefusalCase {
    const char* name;
    int reply;  // the reply that carries the refusal, counted from 1
    std::vector<std::string> args;
    const char* step;  // what the message must name
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Replies, in order. Identifying for the program page: ping, read of 0..2,
// TorqueEnable, RunEnable; for the position page also BusGoalEnable and
// GoalPosition. The cycle then reads MinAngle and MaxAngle, writes the torque
// and the first goal, and in each tick reads the live status; its servo starts
// at 512, which the case makes the minimum, so the first tick reverses.
const RefusalCase kRefusalCases[] = {
    {"IdentifyPing", 1, {"identify"}, "ping on ID 254"},
    {"IdentifyModeWrite", 4, {"identify"}, "write of RunEnable"},
    {"IdentifyPositionGoal", 6, {"identify", "--for", "position"}, "write of GoalPosition"},
    {"SettingsRead", 5, {"settings", "read", "--out", "@out.dat"}, "read of addresses 0..49"},
    {"SettingsWrite", 5, {"settings", "write", "@a.dat"}, "write of addresses 6..49"},
    {"SettingsWriteReadBack", 6, {"settings", "write", "@a.dat"}, "read of addresses 0..49"},
    {"SettingsSet", 7, {"settings", "set", "Torque=500"}, "write of Punch"},
    {"SettingsSetImmediate", 6, {"settings", "set", "DeadBand=2"}, "write of DeadBandA"},
    {"SettingsResetWrite", 6, {"settings", "reset", "--write"}, "write of addresses 6..49"},
    {"SettingsDiff", 5, {"settings", "diff", "@a.dat"}, "read of addresses 0..49"},
    {"PositionGoal", 7, {"position", "goal", "300"}, "write of GoalPosition"},
    {"PositionTorque", 7, {"position", "torque", "off"}, "write of TorqueEnable"},
    {"PositionMonitor", 3, {"position", "monitor", "--seconds", "30"}, "read of the live status"},
    {"CycleStartTorque", 9, {"position", "cycle", "--count", "1"}, "write of TorqueEnable"},
    {"CycleStartGoal", 10, {"position", "cycle", "--count", "1"}, "write of GoalPosition"},
    {"CycleReversalGoal", 12, {"position", "cycle", "--count", "1"}, "write of GoalPosition"},
    {"FlashPing", 1, {"firmware", "flash", "@fw.bin"}, "ping on the bootloader's ID 1"},
    {"FlashBlock", 4, {"firmware", "flash", "@fw.bin"}, "block 2"},
    {"Read", 2, {"read", "19", "2"}, "refused the read"},
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    void SetUp() override {
        scratch_ = quandor::testing::MakeScratchFolder(std::string("quandorctl_refusal_") +
                                                       GetParam().name);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    ProcessResult Run(std::vector<std::string> args) {
        for (std::string& a : args)
            if (!a.empty() && a[0] == '@') a = (scratch_ / a.substr(1)).string();
        return RunProcess(QUANDORCTL_PATH, args, scratch_);
    }
    std::string Sim(const std::string& extra) const {
        return "--simulate=state=" + (scratch_ / "servo.json").string() + extra;
    }

    fs::path scratch_;
};

TEST_P(Refusal, FailsTheCommandAtThatStep) {
    const RefusalCase& c = GetParam();
    // What the commands need: a parameter file of the servo, a firmware
    // image, and angle limits that start the cycle at its minimum.
    for (const std::vector<std::string>& setup :
         {std::vector<std::string>{Sim(""), "settings", "read", "--out", "@a.dat"},
          std::vector<std::string>{Sim(""), "write", "24", "0x00", "0x02"}}) {  // MinAngle 512
        const ProcessResult r = Run(setup);
        ASSERT_EQ(r.exitCode, 0) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    }
    std::ofstream(scratch_ / "fw.bin", std::ios::binary) << std::string(200, '\x5A');

    std::vector<std::string> args = {Sim(",refuse=" + std::to_string(c.reply))};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    EXPECT_NE(r.err.find(c.step), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("range error"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(scratch_ / "out.dat")) << "nothing saved from a refused read";
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, Refusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
