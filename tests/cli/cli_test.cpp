#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using quandor::testing::ProcessResult;
using quandor::testing::RunProcess;

class Quandorctl : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        scratch_ = quandor::testing::MakeScratchFolder("quandorctl_" + name);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(QUANDORCTL_PATH, args, scratch_);
    }
    std::string StatePath() const { return (scratch_ / "servo.json").string(); }

    fs::path scratch_;
};

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> outHas;  // each must appear on standard output
    std::vector<std::string> errHas;  // each must appear on standard error
};

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class QuandorctlCase : public Quandorctl, public ::testing::WithParamInterface<CliCase> {};

TEST_P(QuandorctlCase, ExitsAndPrintsAsExpected) {
    const CliCase& c = GetParam();
    const ProcessResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << "stdout:\n" << r.out << "stderr:\n" << r.err;
    for (const std::string& text : c.outHas)
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing on stdout: " << text << "\n"
                                                       << r.out;
    for (const std::string& text : c.errHas)
        EXPECT_NE(r.err.find(text), std::string::npos) << "missing on stderr: " << text << "\n"
                                                       << r.err;
}

// The servo keeps its torque setting (register 19, default 1023) in its own
// byte order; read shows the bytes as they come off the bus.
const CliCase kCases[] = {
    // Bus commands first take the adapter off the test signal (pulse off, bus mode).
    {"TracePing",
     {"--simulate", "--trace", "ping"},
     0,
     {"servo 1 answered"},
     {"> FF FF FE 02 0A F5\n> FF FF FE 02 0B F4\n> FF FF FE 02 01 FE\n< FF FF 01 02 00 FC\n"}},
    {"TraceAfterCommand",
     {"ping", "--simulate=id=7", "--trace", "7"},
     0,
     {"servo 7 answered"},
     {"> FF FF 07 02 01 F5\n"}},
    {"NoServo", {"--simulate=servo=none", "ping"}, 2, {}, {"No Find Servo!", "timeout"}},
    {"NoAdapter", {"--simulate=adapter=none", "detect"}, 2, {}, {"Unable to connect program!"}},
    {"Detect", {"--simulate", "detect"}, 0, {"simulated"}, {}},
    {"DroppedReply", {"--simulate=drop=1", "--trace", "ping"}, 2, {}, {"! timeout\n"}},
    {"BadChecksum",
     {"--simulate=badsum=1", "--trace", "read", "19", "2", "--id", "1"},
     2,
     {},
     {"! bad reply: wrong checksum\n", "Read Servo Fail!"}},
    {"ReadLittleEndianServo", {"--simulate", "read", "19", "2"}, 0, {"19: FF 03\n"}, {}},
    {"ReadBigEndianServo", {"--simulate=order=big", "read", "19", "2"}, 0, {"19: 03 FF\n"}, {}},
    {"ReadHexArgumentsAsJson",
     {"--simulate", "read", "0x13", "0x02", "--json"},
     0,
     {"\"address\":19", "\"bytes\":[255,3]"},
     {}},
    {"ReadWrongId", {"--simulate", "read", "19", "2", "--id", "2"}, 2, {}, {"Read Servo Fail!"}},
    {"Write", {"--simulate", "write", "19", "0x20", "1"}, 0, {"wrote 2 bytes at 19"}, {}},
    {"WriteBelowSixNeedsForce", {"--simulate", "write", "1", "1"}, 1, {}, {"--force", "ID"}},
    // The servo answers with a correct checksum and an error byte: not done.
    {"WriteRefusedByServo",
     {"--simulate", "--trace", "write", "1", "1", "--force"},
     2,
     {},
     {"< FF FF 01 02 40 BC\n", "servo 1 refused the write: instruction error"}},
    {"Version", {"--version"}, 0, {"quandorctl "}, {}},
    {"IdentifyOldFirmware",
     {"--simulate=version=0x11", "identify"},
     2,
     {},
     {"please upgrade to V1.2 or above"}},
    {"IdentifyV14",
     {"--simulate=version=0x14", "identify"},
     0,
     {"0x14 (V1.4)", "little", "absolute", "D/I", "family:          1\n"},
     {}},
    {"IdentifyV21ForPosition",
     {"--simulate=version=0x21,order=big", "identify", "--for", "position"},
     0,
     {"0x21 (V2.1)", "big", "relative", "ACC/DCC", "family:          2\n"},
     {}},
    {"IdentifyNoFamily",
     {"--simulate=version=0x50", "identify"},
     0,
     {"family:          none\n"},
     {}},
    {"IdentifyNoServo", {"--simulate=servo=none", "identify"}, 2, {}, {"No Find Servo!"}},
    {"PulseClampsWidth",
     {"--simulate", "pulse", "3000"},
     0,
     {"servo line: pulse mode, output on, width 2500 us, period 20000 us, adjust 0 us"},
     {}},
    {"PulseSettings",
     {"--simulate", "pulse", "1000", "--period", "3000", "--adjust", "-5"},
     0,
     {"width 1000 us, period 4000 us, adjust -5 us"},
     {}},
    {"PulseOff", {"--simulate", "pulse", "off"}, 0, {"output off"}, {}},
    // The adapter takes the command; the servo, in its bootloader, not the signal.
    {"PulseOnAServoInItsBootloader",
     {"--simulate=bootloader", "pulse", "1500"},
     0,
     {"output on, width 1500 us", "the signal drives no servo: it runs only its bootloader"},
     {}},
    {"IdentifyAServoInItsBootloader",
     {"--simulate=id=3,bootloader", "identify"},
     2,
     {},
     {"No Find Servo!"}},
    {"AdapterCommand", {"--simulate", "adapter", "pulse-mode"}, 0, {"servo line: pulse mode"}, {}},
    // Refused before anything is sent: the run could not keep what it did.
    {"StateFileUnwritable",
     {"--simulate=state=/nonexistent-dir/servo.json", "--trace", "ping"},
     3,
     {},
     {"cannot lock the simulator state file /nonexistent-dir/servo.json"}},

    // The position page's commands. The goal goes out in the servo's byte
    // order after identification for the position page.
    {"PositionGoal",
     {"--simulate=order=big", "--trace", "position", "goal", "700"},
     0,
     {"Goal:700"},
     {"> FF FF 01 04 03 32 01 C4\n", "> FF FF 01 05 03 37 02 BC 01\n"}},
    {"PositionTorqueOff",
     {"--simulate", "--trace", "position", "torque", "off"},
     0,
     {"torque OFF"},
     {"> FF FF 01 04 03 32 00 C5\n"}},
    {"PositionTorqueNoServo",
     {"--simulate=servo=none", "position", "torque", "on"},
     2,
     {},
     {"No Find Servo!"}},
    {"PositionMonitor",
     {"--simulate", "position", "monitor", "--seconds", "0.05"},
     0,
     {"Pos:512  Speed:0  Troque:20"},
     {}},
    {"PositionCycle",
     {"--simulate", "position", "cycle", "--count", "2"},
     0,
     {"cycling between 211 and 811\n", "reversal 1 at minimum 211 after",
      "reversal 2 at maximum 811 after"},
     {}},
    // A servo that gets no closer to its limit ends the cycle, after three
    // seconds of the simulator's time: a limit beyond its reach, a blocked servo.
    {"PositionCycleLimitBeyondReach",
     {"--simulate=reach=0:700", "position", "cycle"},
     2,
     {"reversal 1 at minimum 211 after"},
     {"The servo made no progress toward the maximum limit 811 for 3.0 s and stands at 700"}},
    {"PositionCycleBlockedServo",
     {"--simulate=reach=512:512", "position", "cycle"},
     2,
     {"cycling between 211 and 811\n"},
     {"The servo made no progress toward the minimum limit 211 for 3.0 s and stands at 512"}},
    // Reply 20 is a status read of the first traverse.
    {"PositionCycleFailedRead",
     {"--simulate=drop=20", "position", "cycle"},
     2,
     {},
     {"Connect Servo Fail!"}},
    {"PositionCycleUnreadableLimits",
     {"--simulate=drop=7", "position", "cycle"},
     2,
     {},
     {"Read Servo Fail!"}},
    {"PositionGoalOutOfRange", {"--simulate", "position", "goal", "1024"}, 1, {}, {"0..1023"}},

    // Usage errors: nothing is sent, the message names the argument.
    {"NoCommand", {"--simulate"}, 1, {}, {}},
    {"UnknownCommand", {"--simulate", "fly"}, 1, {}, {}},
    {"BadSimulatorOption", {"--simulate=colour=red", "ping"}, 1, {}, {"colour"}},
    {"AddressOutOfRange", {"--simulate", "read", "256", "2"}, 1, {}, {"ADDR", "256"}},
    {"CountTooLarge", {"--simulate", "read", "0", "123"}, 1, {}, {"COUNT", "1..122"}},
    {"GarbageNumber", {"--simulate", "read", "19", "2x"}, 1, {}, {"'2x' is not a number"}},
    {"ByteOutOfRange", {"--simulate", "write", "19", "0x100"}, 1, {}, {"BYTE"}},
    {"BroadcastIdForRead", {"--simulate", "read", "19", "2", "--id", "254"}, 1, {}, {"--id"}},
    {"AdjustOutOfRange", {"--simulate", "pulse", "1500", "--adjust", "256"}, 1, {}, {"--adjust"}},
    {"SettingsWithSwitch", {"--simulate", "pulse", "on", "--period", "5000"}, 1, {}, {"--period"}},
    {"UnknownIdentifyPage", {"--simulate", "identify", "--for", "robot"}, 1, {}, {"--for"}},
    // The help names the program as its users call it, not by the path it was started from.
    {"Help", {"read", "--help"}, 0, {"Usage: quandorctl read [OPTIONS] ADDR COUNT", "--id"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Commands, QuandorctlCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The adapter answers nothing of its own: with no servo answering, nothing
// tells whether it passed the ping on, and the doctor does not claim it did.
TEST_F(Quandorctl, DoctorWithNoServoAnsweringDoesNotClaimTheAdapterWorks) {
    const ProcessResult r = Run({"--simulate=servo=none", "doctor"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.out.find("No servo answered a ping in bus mode"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("adapter works"), std::string::npos) << r.out;
}

TEST_F(Quandorctl, WriteOfMoreThanOnePacketHoldsIsAUsageError) {
    std::vector<std::string> args = {"--simulate", "write", "6"};
    args.insert(args.end(), 122, "1");
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("at most 121"), std::string::npos) << r.err;
}

TEST_F(Quandorctl, RefusedUsageSendsNothing) {
    const ProcessResult r = Run({"--simulate", "--trace", "write", "1", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.find("> "), std::string::npos) << r.err;
}

#ifndef _WIN32
// Runs quandorctl with args in the background from the scratch folder, and
// sends it Ctrl-C (or signal) once its output holds line, however long a busy machine
// takes to get there (two minutes at most); or at once if it ended before.
// Its standard output and error are the script's.
std::string InterruptOnceShown(const std::string& args, const std::string& stream,
                               const std::string& line, const std::string& signal = "INT") {
    // The files of an earlier round go first: the background job truncates
    // them only once it runs, and an old line must not pass for a new one.
    return "cd \"$1\" || exit 9; rm -f out.txt err.txt; \"$0\" " + args +
           " >out.txt 2>err.txt & pid=$!; i=0; " + "until grep -q '" + line + "' " + stream +
           " 2>/dev/null || ! kill -0 $pid 2>/dev/null " +
           "|| [ $i -ge 2400 ]; do sleep 0.05; i=$((i+1)); done; " + "kill -" + signal +
           " $pid 2>/dev/null; wait $pid; status=$?; cat out.txt; cat err.txt >&2; " +
           "exit $status";
}
#endif

TEST_F(Quandorctl, CtrlCEndsACycleCleanly) {
#ifdef _WIN32
    GTEST_SKIP() << "no signal can be sent to a program on Windows; cli_inprocess_tests raise "
                    "the flag that Ctrl-C raises";
#else
    const ProcessResult r = RunProcess(
        "/bin/sh",
        {"-c", InterruptOnceShown("--simulate position cycle", "out.txt", "reversal 1 at minimum"),
         QUANDORCTL_PATH, scratch_.string()},
        scratch_);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("reversal 1 at minimum 211"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
#endif
}

TEST_F(Quandorctl, StateFileKeepsRegistersBetweenRuns) {
    const std::string sim = "--simulate=state=" + StatePath();
    ASSERT_EQ(Run({sim, "write", "19", "0x20", "0x01"}).exitCode, 0);
    const ProcessResult r = Run({sim, "read", "19", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "19: 20 01\n");
}

TEST_F(Quandorctl, CorruptStateFileIsReportedAndLeftAlone) {
    const std::string garbage = "{\"registers\": \"not hex\"";
    std::ofstream(StatePath(), std::ios::binary) << garbage;

    const ProcessResult r = Run({"--simulate=state=" + StatePath(), "write", "19", "0"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find(StatePath()), std::string::npos) << r.err;

    std::ifstream in(StatePath(), std::ios::binary);
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), garbage);
}

// A folder where the state file should be: refused as what it is, with the
// status of a file that cannot be used, and left there.
TEST_F(Quandorctl, AStatePathThatIsAFolderIsRefusedAsOne) {
    fs::create_directory(StatePath());
    const ProcessResult r = Run({"--simulate=state=" + StatePath(), "ping"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("cannot read the simulator state file " + StatePath() +
                         ": it is a folder, not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_directory(StatePath()));
}

// A file name beyond ASCII reaches the program whole and is used under that
// name (on Windows through the programs' UTF-8 code page): a settings file
// saved with no temporary file left beside it and read back, and a simulator
// state file with its lock beside it, kept between runs.
TEST_F(Quandorctl, NonAsciiFileNamesAreKept) {
    const std::string name = "\xC3\xA9t\xC3\xA9";  // été
    const std::string dat = scratch_.string() + "/" + name + ".dat";
    const std::string sim = "--simulate=state=" + scratch_.string() + "/" + name + ".json";
    ProcessResult r = Run({sim, "settings", "read", "--out", dat});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"settings", "show", dat});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Run({sim, "write", "19", "0x20", "0x01"}).exitCode, 0);
    r = Run({sim, "read", "19", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "19: 20 01\n");

    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(scratch_)) {
        const std::u8string file = entry.path().filename().u8string();
        files.emplace(file.begin(), file.end());
    }
    files.erase("stdout.txt");
    files.erase("stderr.txt");
    EXPECT_EQ(files, (std::set<std::string>{name + ".dat", name + ".json", name + ".json.lock"}));
}

// Each of these would be read as something else than it says, or written
// back differently; like a corrupt file, it is refused and kept as it is.
TEST_F(Quandorctl, HostileStateFilesAreRefusedNamingFileAndKey) {
    std::string registers(256, '0');
    registers.replace(2 * 2, 4, "1401");  // version 0x14, ID 1
    std::string flagged = registers;
    flagged.replace(2, 2, "80");  // byte order flag 0x80
    const struct {
        std::string content;
        const char* key;
    } cases[] = {
        {R"({"id": 1e10, "registers": ")" + registers + R"("})", "'id'"},
        {R"({"id": 4294967301, "registers": ")" + registers + R"("})", "'id'"},
        {R"({"id": 3.7, "registers": ")" + registers + R"("})", "'id'"},
        {R"({"order": "little", "registers": ")" + flagged + R"("})", "'order'"},
    };
    for (const auto& c : cases) {
        std::ofstream(StatePath(), std::ios::binary) << c.content;
        const ProcessResult r = Run({"--simulate=state=" + StatePath(), "write", "43", "7"});
        EXPECT_EQ(r.exitCode, 3) << c.content << "\n" << r.err;
        EXPECT_NE(r.err.find(StatePath()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.key), std::string::npos) << r.err;
        std::ifstream in(StatePath(), std::ios::binary);
        std::ostringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), c.content);
    }
}

// Two runs on one state file: the second waits until the first is done and
// then builds on what it saved, so neither run's work is lost. The first, a
// cycle, runs until SIGTERM, which it takes as Ctrl-C: it stops, saves and
// exits cleanly.
TEST_F(Quandorctl, TwoRunsOnOneStateFileKeepBothChanges) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX shell and SIGTERM; the lock between two runs is tested "
                    "in-process by sim_tests";
#else
    const std::string script =
        "cd \"$1\" || exit 9; sim=--simulate=state=servo.json,speed=100000; "
        "\"$0\" $sim position cycle >a.txt 2>a.err & a=$!; "
        "i=0; until grep -q 'reversal 1' a.txt 2>/dev/null || [ $i -ge 400 ]; do "
        "sleep 0.05; i=$((i+1)); done; "
        "\"$0\" $sim write 43 77 >b.txt 2>b.err & b=$!; "
        "i=0; until grep -q 'waiting for another run' b.err 2>/dev/null || [ $i -ge 400 ]; do "
        "sleep 0.05; i=$((i+1)); done; "
        "kill -TERM $a; wait $a; echo \"a=$?\"; wait $b; echo \"b=$?\"; cat a.err b.err >&2";
    const ProcessResult r =
        RunProcess("/bin/sh", {"-c", script, QUANDORCTL_PATH, scratch_.string()}, scratch_);
    EXPECT_NE(r.out.find("a=0"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("b=0"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("waiting for another run"), std::string::npos) << r.err;

    std::ifstream in(StatePath(), std::ios::binary);
    const auto state = nlohmann::json::parse(in);
    const std::string registers = state.at("registers").get<std::string>();
    EXPECT_EQ(registers.substr(2 * 43, 2), "4D") << "the waiting run's write";
    EXPECT_NE(registers.substr(2 * 55, 4), "0002") << "the cycle's goal, not the first 512";
#endif
}

// Firmware files are made in the scratch folder.
class QuandorctlFirmware : public Quandorctl {
protected:
    void SetUp() override {
        Quandorctl::SetUp();
        // 200 bytes: four blocks, the last one padded.
        std::string hex;
        for (int a = 0; a < 200; a += 20) hex += Record(0x8000 + a, 20, a);
        std::ofstream(scratch_ / "fw.hex", std::ios::binary) << hex << ":00000001FF\n";
    }
    // A data record of n bytes counting up from first.
    static std::string Record(int address, int n, int first) {
        std::vector<int> bytes = {n, address >> 8, address & 0xFF, 0};
        for (int i = 0; i < n; ++i) bytes.push_back((first + i) & 0xFF);
        int sum = 0;
        std::string line = ":";
        char digits[3];
        for (int b : bytes) {
            sum += b;
            std::snprintf(digits, sizeof digits, "%02X", b);
            line += digits;
        }
        std::snprintf(digits, sizeof digits, "%02X", (256 - sum % 256) % 256);
        return line + digits + "\n";
    }
    std::string At(const std::string& name) const { return (scratch_ / name).string(); }
    std::string Read(const std::string& name) {
        std::ifstream in(scratch_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(QuandorctlFirmware, InfoAndBlocksNeedNoAdapter) {
    ProcessResult r = Run({"--simulate=adapter=none", "firmware", "info", At("fw.hex")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "type hex\nlength 200\nblocks 4\n");

    r = Run(
        {"--simulate=adapter=none", "firmware", "blocks", At("fw.hex"), "--out", At("blocks.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "4 blocks of 70 bytes written to " + At("blocks.bin") + "\n");
    const std::string blocks = Read("blocks.bin");
    ASSERT_EQ(blocks.size(), 4u * 70u);
    EXPECT_EQ(blocks.substr(0, 4), std::string("\x01\xFE\x00\x00", 4));
    EXPECT_EQ(static_cast<unsigned char>(blocks[69]), 6);
    EXPECT_EQ(static_cast<unsigned char>(blocks[3 * 70 + 69]), 4);
    EXPECT_EQ(static_cast<unsigned char>(blocks[3 * 70 + 3 + 8]), 0xFF) << "padding from 200";

    std::ofstream(scratch_ / "one.hex") << Record(0x8000, 20, 0) << ":00000001FF\n";
    r = Run({"firmware", "blocks", At("one.hex"), "--out", At("one.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1 block of 70 bytes written to " + At("one.bin") + "\n");

    // The reason is the one the system gave for the step that failed.
    r = Run({"firmware", "blocks", At("fw.hex"), "--out", At("no-such-dir/blocks.bin")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err,
              "Could not write " + At("no-such-dir/blocks.bin") + ": No such file or directory\n");
    r = Run({"firmware", "blocks", At("fw.hex"), "--out", scratch_.string()});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "Could not write " + scratch_.string() + ": Is a directory\n");
}

TEST_F(QuandorctlFirmware, FilesThatCannotBeLoaded) {
    std::ofstream(scratch_ / "empty.bin");
    std::ofstream(scratch_ / "cut.hex") << Record(0x8000, 4, 0);
    std::ofstream(scratch_ / "fw.txt") << "text";
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.hex", "Can not open file"},     {"missing.bin", "Cannot open file"},
        {"cut.hex", "hex file fromat error"},     {"empty.bin", "no firmware data"},
        {"fw.txt", "choose a .hex or .bin file"},
    };
    for (const auto& c : cases) {
        // The file is refused before any adapter is looked for.
        const ProcessResult r = Run({"--simulate=adapter=none", "firmware", "flash", At(c.file)});
        EXPECT_EQ(r.exitCode, 3) << c.file << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.file << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(scratch_ / "missing.hex"));
}

TEST_F(QuandorctlFirmware, FlashLeavesTheBlocksDataInTheServo) {
    ASSERT_EQ(Run({"firmware", "blocks", At("fw.hex"), "--out", At("blocks.bin")}).exitCode, 0);
    const ProcessResult r =
        Run({"--simulate=state=" + StatePath() + ",nak=2", "firmware", "flash", At("fw.hex")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("upgrade done: 4 blocks taken, 1 sent again"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("servo line: pulse mode, output off"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("block 4/4\n"), std::string::npos) << "plain lines off a terminal";

    const std::string blocks = Read("blocks.bin");
    std::string expected;
    for (std::size_t at = 0; at < blocks.size(); at += 70) expected += blocks.substr(at + 3, 64);
    const auto state = nlohmann::json::parse(Read("servo.json"));
    std::string firmware;
    const std::string hex = state.at("firmware").get<std::string>();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        firmware += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(firmware, expected);
}

TEST_F(QuandorctlFirmware, FailedUpgradesExitWithTwo) {
    const struct {
        const char* sim;
        const char* message;
        const char* line;  // what the servo's line is left with
    } cases[] = {
        {"--simulate=servo=none", "upgrade error (ping on the bootloader's ID 1",
         "pulse mode, output off"},
        {"--simulate=unplug=30", "upgrade error (block 3", "bus mode"},  // nothing to restore
        // A bootloader that never takes a block does not hold the run for ever.
        {"--simulate=stuck=2", "upgrade error (block 2: asked for again 16 times",
         "pulse mode, output off"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Run({c.sim, "firmware", "flash", At("fw.hex")});
        EXPECT_EQ(r.exitCode, 2) << c.sim;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.sim << "\n" << r.err;
        EXPECT_NE(r.out.find(std::string("servo line: ") + c.line), std::string::npos)
            << c.sim << "\n"
            << r.out;
    }
}

// Ctrl-C, and SIGTERM alike, cancel before the next block. 96 blocks at the
// low-speed timing take about two seconds, so the signal, sent once the
// first block's line shows that the handler is in place, finds the upgrade
// still running (a block asked for again for ever no longer keeps it going).
TEST_F(QuandorctlFirmware, InterruptCancelsBeforeTheNextBlock) {
#ifdef _WIN32
    GTEST_SKIP() << "no signal can be sent to a program on Windows; cli_inprocess_tests raise "
                    "the flag that Ctrl-C raises";
#else
    std::string hex;
    for (int a = 0; a < 6144; a += 32) hex += Record(0x8000 + a, 32, a);
    std::ofstream(scratch_ / "big.hex", std::ios::binary) << hex << ":00000001FF\n";
    for (const char* signal : {"INT", "TERM"}) {
        const ProcessResult r =
            RunProcess("/bin/sh",
                       {"-c",
                        InterruptOnceShown("--simulate=timing=low firmware flash big.hex",
                                           "err.txt", "block 1/", signal),
                        QUANDORCTL_PATH, scratch_.string()},
                       scratch_);
        EXPECT_EQ(r.exitCode, 2) << signal << "\n" << r.err;
        EXPECT_NE(r.err.find("upgrade cancel"), std::string::npos) << signal << "\n" << r.err;
        EXPECT_NE(r.out.find("output off"), std::string::npos) << signal << ": adapter restored";
    }
#endif
}

#ifdef QUANDORCTL_MAN_PAGE
// The names listed under "Subcommands:" in a help text, up to the blank line
// that ends the list.
std::vector<std::string> Subcommands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool inList = false;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            inList = false;
        } else if (line == "Subcommands:" || line == "SUBCOMMANDS:") {
            inList = true;
        } else if (inList) {
            std::istringstream words(line);
            std::string name;
            if (words >> name && name[0] >= 'a' && name[0] <= 'z') names.push_back(name);
        }
    }
    return names;
}
#endif

TEST_F(Quandorctl, ManualPageDescribesEveryCommandOfTheHelp) {
#ifndef QUANDORCTL_MAN_PAGE
    GTEST_SKIP() << "the manual page is not built here (no help2man, or cross-compiling)";
#else
    std::set<std::string> fromHelp;
    std::vector<std::vector<std::string> > todo = {{}};
    while (!todo.empty()) {
        const std::vector<std::string> path = todo.back();
        todo.pop_back();
        std::vector<std::string> args = path;
        args.push_back("--help");
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& name : Subcommands(r.out)) {
            std::vector<std::string> sub = path;
            sub.push_back(name);
            std::string joined = "quandorctl";
            for (const std::string& word : sub) joined += " " + word;
            fromHelp.insert(joined);
            todo.push_back(sub);
        }
    }
    ASSERT_GT(fromHelp.size(), 10u);

    std::set<std::string> fromPage;
    std::ifstream page(QUANDORCTL_MAN_PAGE);
    ASSERT_TRUE(page) << QUANDORCTL_MAN_PAGE;
    std::string line;
    const std::string heading = ".SS \"";  // then "quandorctl COMMAND..."
    while (std::getline(page, line))
        if (line.rfind(heading + "quandorctl ", 0) == 0 && line.back() == '"')
            fromPage.insert(line.substr(heading.size(), line.size() - heading.size() - 1));
    EXPECT_EQ(fromPage, fromHelp);
#endif
}

}  // namespace
