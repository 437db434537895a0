// The workflows of a bench: a row of servos programmed from one file, an
// upgrade that keeps the settings, and an adapter unplugged in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch_log.h"
#include "run_process.h"
#include "support/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

namespace fs = std::filesystem;
using quandor::testing::Has;
using quandor::testing::ProcessResult;
using quandor::testing::RunProcess;

class Bench : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this run's own: the same test may run from another
        // build tree at the same time.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        scratch_ = quandor::testing::MakeScratchFolder("quandorctl_bench_" + name);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(QUANDORCTL_PATH, args, scratch_);
    }
#ifndef _WIN32
    // Starts quandorctl in the scratch folder with its output in out.txt and
    // err.txt, waits (30 s at most) until the shell condition holds, then
    // sends the signal and waits for the program to end. The files of an
    // earlier run go first: the background job empties them only when it
    // gets to run, and the condition must not hold on the old text.
    ProcessResult RunUntil(const std::vector<std::string>& args, const std::string& condition,
                           const char* signal) {
        const std::string script =
            "cd \"$1\" || exit 9; shift; rm -f out.txt err.txt; "
            "\"$0\" \"$@\" >out.txt 2>err.txt & pid=$!; i=0; "
            "until " +
            condition + " || [ $i -ge 600 ]; do sleep 0.05; i=$((i+1)); done; kill -" + signal +
            " $pid; wait $pid; status=$?; cat out.txt; cat err.txt >&2; exit $status";
        // The shell's own output goes apart from the program's.
        fs::create_directories(scratch_ / "shell");
        std::vector<std::string> shellArgs = {"-c", script, QUANDORCTL_PATH, scratch_.string()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return RunProcess("/bin/sh", shellArgs, scratch_ / "shell");
    }
    // Runs quandorctl with args after the shell commands in setup (a limit,
    // a signal's disposition), in the scratch folder.
    ProcessResult RunAfter(const std::string& setup, const std::vector<std::string>& args) {
        fs::create_directories(scratch_ / "shell");
        std::vector<std::string> shellArgs = {
            "-c", "cd \"$1\" || exit 9; shift; " + setup + "; exec \"$0\" \"$@\"", QUANDORCTL_PATH,
            scratch_.string()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return RunProcess("/bin/sh", shellArgs, scratch_ / "shell");
    }
#endif
    std::string Path(const std::string& name) const {
        return (scratch_ / name).string();
    }
    static std::string Sim(const std::string& options) {
        return "--simulate=" + options;
    }
    std::string State() const {
        return "state=" + Path("servo.json");
    }

    // The settings of a servo of that version with Punch set to 40.
    std::string SettingsFile(const char* name, const std::string& version) {
        const std::string sim = Sim("version=" + version + ",state=" + Path("source.json"));
        EXPECT_EQ(Run({sim, "settings", "set", "Punch=40"}).exitCode, 0);
        EXPECT_EQ(Run({sim, "settings", "read", "--out", Path(name)}).exitCode, 0);
        return Path(name);
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path scratch_;
};

// The row after the time column, which changes from run to run.
std::string AfterTime(const std::string& row) {
    return row.substr(row.find(',') + 1);
}

TEST(BatchLog, QuotesOnlyTheFieldsThatNeedIt) {
    using quandor::cli::CsvField;
    EXPECT_EQ(CsvField("Firmware Version error"), "Firmware Version error");
    EXPECT_EQ(CsvField(""), "");
    EXPECT_EQ(CsvField("Punch, Torque"), "\"Punch, Torque\"");
    EXPECT_EQ(CsvField("say \"again\""), "\"say \"\"again\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

TEST_F(Bench, ARowOfServosGoesOnPastAFailedOneAndLogsEach) {
    const std::string file = SettingsFile("row.dat", "0x14");
    const std::string log = Path("row.csv");
    // 0x21 is of another family than the file: that servo fails, the row goes on.
    ProcessResult r = Run({Sim("fleet=0x14:0x21:0x15"), "settings", "write", file, "--each",
                           "--count", "3", "--log", log});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    for (const char* line :
         {"plug in servo 1\n", "servo 1: ok (ID 1, firmware 0x14)\nservo 1 done: remove it\n",
          "plug in servo 2\n", "servo 2: failed: Firmware Version error\n",
          "servo 2 done: remove it\nplug in servo 3\n", "servo 3: ok (ID 1, firmware 0x15)\n",
          "2 servos programmed, 1 failed\n"})
        EXPECT_TRUE(Has(r.out, line));
    EXPECT_TRUE(Has(r.err,
                    "Firmware Version error (the file is of firmware 0x14, the servo has "
                    "0x21)"));

    // A second run appends below the first, under the one header.
    r = Run({Sim("fleet=0x15"), "settings", "write", file, "--each", "--count", "1", "--log", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> rows = Lines(Contents(log));
    ASSERT_EQ(rows.size(), 5u) << Contents(log);
    EXPECT_EQ(rows[0], "time,servo,id,firmware,result,detail");
    EXPECT_EQ(AfterTime(rows[1]), "1,1,0x14,ok,");
    EXPECT_EQ(AfterTime(rows[2]), "2,1,0x21,failed,Firmware Version error");
    EXPECT_EQ(AfterTime(rows[3]), "3,1,0x15,ok,");
    EXPECT_EQ(AfterTime(rows[4]), "1,1,0x15,ok,");
    EXPECT_EQ(rows[1].size(), std::string("2026-12-15 09:50:07,1,1,0x14,ok,").size()) << rows[1];
}

// The log is opened under its name as given, letters beyond ASCII and all
// (on Windows a narrow fopen would look for another name).
TEST_F(Bench, ALogNamedBeyondAsciiIsWrittenUnderThatName) {
    const std::string file = SettingsFile("row.dat", "0x14");
    const std::string log = scratch_.string() + "/journal-\xC3\xA9t\xC3\xA9.csv";
    const ProcessResult r =
        Run({Sim("fleet=0x14"), "settings", "write", file, "--each", "--count", "1", "--log", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::ifstream in(scratch_ / fs::path(u8"journal-été.csv"), std::ios::binary);
    const std::vector<std::string> rows =
        Lines(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(AfterTime(rows[1]), "1,1,0x14,ok,");
}

TEST_F(Bench, ARowRefusesAFileOrLogItCannotUseBeforeAnyExchange) {
    const std::string file = SettingsFile("row.dat", "0x14");
    ProcessResult r = Run({Sim("fleet=0x14"), "settings", "write", file, "--each", "--log",
                           Path("no-such-dir/row.csv")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.err, "Cannot open the log"));
    EXPECT_FALSE(Has(r.out, "plug in servo"));
    r = Run({Sim("fleet=0x14"), "settings", "write", Path("none.dat"), "--each"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.err, "Cannot open file"));
    r = Run({Sim("fleet=0x14"), "settings", "write", file, "--count", "2"});
    EXPECT_EQ(r.exitCode, 1) << "--count belongs to --each";
}

// What may be named as the log and cannot be: each is refused before any
// exchange and left as it was.
struct LogRefusal {
    const char* name;
    // Makes what the log is named after; "" means the parameter file, and
    // nothing returned means the case cannot be set up here.
    std::function<std::optional<std::string>(const fs::path& scratch, const std::string& file)>
        make;
    int exitCode;
    const char* says;
};

void PrintTo(const LogRefusal& c, std::ostream* os) {
    *os << c.name;
}

const LogRefusal kLogRefusals[] = {
    {"EmptyName", [](const fs::path&, const std::string&) { return std::string(); }, 1,
     "--log: needs a file name"},
    {"TheParameterFile", [](const fs::path&, const std::string& file) { return file; }, 1,
     "is the parameter file itself"},
    {"ALinkToTheParameterFile",
     [](const fs::path& scratch, const std::string& file) -> std::optional<std::string> {
         std::error_code ec;
         fs::create_symlink(file, scratch / "link.csv", ec);
         if (ec) return std::nullopt;  // links need privileges on Windows
         return (scratch / "link.csv").string();
     },
     1, "is the parameter file itself"},
    {"SomeoneElsesFile",
     [](const fs::path& scratch, const std::string&) {
         std::ofstream(scratch / "prices.csv", std::ios::binary) << "part,price\nservo,12\n";
         return (scratch / "prices.csv").string();
     },
     3, "it is not a batch log: its first line is not \"time,servo,id,firmware,result,detail\""},
};

class RefusedLog : public Bench, public ::testing::WithParamInterface<LogRefusal> {};

TEST_P(RefusedLog, StopsBeforeAnyExchangeAndIsLeftAsItWas) {
    const LogRefusal& c = GetParam();
    const std::string file = SettingsFile("row.dat", "0x14");
    const std::optional<std::string> log = c.make(scratch_, file);
    if (!log) GTEST_SKIP() << "cannot be set up here";
    const std::string before = Contents(file), logBefore = Contents(*log);
    const ProcessResult r = Run(
        {Sim("fleet=0x14"), "settings", "write", file, "--each", "--count", "1", "--log", *log});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, c.says));
    EXPECT_FALSE(Has(r.out, "plug in servo"));
    EXPECT_EQ(Contents(file), before);
    EXPECT_EQ(Contents(*log), logBefore);
}

INSTANTIATE_TEST_SUITE_P(Logs, RefusedLog, ::testing::ValuesIn(kLogRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bench, ALogWhoseLastLineHasNoEndGetsOneBeforeTheNextRow) {
    const std::string file = SettingsFile("row.dat", "0x14");
    const std::string log = Path("row.csv");
    const std::string earlier =
        "time,servo,id,firmware,result,detail\n2026-12-15 09:50:07,1,1,0x14,ok,";
    std::ofstream(log, std::ios::binary) << earlier;
    const ProcessResult r =
        Run({Sim("fleet=0x15"), "settings", "write", file, "--each", "--count", "1", "--log", log});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> rows = Lines(Contents(log));
    ASSERT_EQ(rows.size(), 3u) << Contents(log);
    EXPECT_EQ(Contents(log).substr(0, earlier.size() + 1), earlier + "\n");
    EXPECT_EQ(AfterTime(rows[2]), "1,1,0x15,ok,");
}

// A full disk, as a file size limit: the row that does not fit is not left
// in part, and the run stops naming the servo that is not in the log.
TEST_F(Bench, ARowThatCannotBeWrittenWholeIsCutOffAndStopsTheRun) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit on Windows";
#else
    const std::string file = SettingsFile("row.dat", "0x14");
    const std::string log = Path("row.csv");
    // 37 + 14 * 33 = 499 bytes: the next row crosses the limit of 512.
    std::string earlier = "time,servo,id,firmware,result,detail\n";
    for (int i = 0; i < 14; ++i) earlier += "2026-12-15 09:50:07,1,1,0x14,ok,\n";
    std::ofstream(log, std::ios::binary) << earlier;
    const ProcessResult r =
        RunAfter("ulimit -f 1; trap '' XFSZ", {Sim("fleet=0x14:0x14"), "settings", "write", file,
                                               "--each", "--count", "2", "--log", log});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "Cannot write to the log " + log + ": File too large\n"));
    EXPECT_TRUE(Has(r.err, "servo 1 was programmed but is not in the log"));
    EXPECT_FALSE(Has(r.out, "plug in servo 2")) << "the row stops";
    EXPECT_EQ(Contents(log), earlier) << "no part of a row";
#endif
}

// Standard output whose reader has gone (a `head` that had enough): the run
// stops at its next safe point instead of dying between a servo and its row.
TEST_F(Bench, AClosedOutputEndsTheRowCleanly) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a POSIX shell to hand the program a pipe with no reader";
#else
    const std::string file = SettingsFile("row.dat", "0x14");
    // A pipe whose reading end is closed before the program writes.
    const ProcessResult r = RunAfter("mkfifo pipe && exec 3<>pipe 4>pipe 1>&4 3<&- 4>&- && rm pipe",
                                     {Sim("fleet=0x14:0x14"), "settings", "write", file, "--each",
                                      "--count", "2", "--log", Path("row.csv")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "standard output is closed: the row stops here"));
    EXPECT_EQ(Lines(Contents(Path("row.csv"))).size(), 1u) << "nothing was programmed";
#endif
}

TEST_F(Bench, SigtermEndsARowWaitingForTheNextServo) {
#ifdef _WIN32
    GTEST_SKIP() << "no signal can be sent to a program on Windows; cli_inprocess_tests raise "
                    "the flag that Ctrl-C raises";
#else
    const std::string file = SettingsFile("row.dat", "0x14");
    const ProcessResult r = RunUntil({Sim("fleet=0x14"), "settings", "write", file, "--each"},
                                     "grep -q 'plug in servo 2' out.txt", "TERM");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "servo 1: ok"));
    EXPECT_TRUE(Has(r.out, "1 servo programmed, 0 failed"));
#endif
}

TEST_F(Bench, AnUnpluggedAdapterFailsTheServoBeingProgrammedAndTheRowGoesOn) {
    const std::string file = SettingsFile("row.dat", "0x14");
    // Servo 1 takes reports 1..31 (search, identification, WRITE, read-back),
    // the searches until servo 2 answers 32..47, its identification 48..58:
    // the adapter goes in the middle of servo 2's WRITE.
    const ProcessResult r =
        Run({Sim("fleet=0x14:0x14:0x14,unplug=60,replug=300"), "settings", "write", file, "--each",
             "--count", "3", "--log", Path("row.csv")});
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "servo 2: failed: adapter unplugged\n"));
    EXPECT_TRUE(Has(r.err, "adapter unplugged: waiting for it\nadapter back\n"));
    EXPECT_TRUE(Has(r.out, "servo 3: ok"));
    const std::vector<std::string> rows = Lines(Contents(Path("row.csv")));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(AfterTime(rows[1]), "1,1,0x14,ok,");
    EXPECT_EQ(AfterTime(rows[2]), "2,1,0x14,failed,adapter unplugged");
    EXPECT_EQ(AfterTime(rows[3]), "3,1,0x14,ok,");
}

TEST_F(Bench, MonitorWaitsForAnUnpluggedAdapterAndGoesOn) {
#ifdef _WIN32
    GTEST_SKIP() << "no signal can be sent to a program on Windows; cli_inprocess_tests raise "
                    "the flag that Ctrl-C raises";
#else
    const ProcessResult r = RunUntil(
        {Sim("unplug=60,replug=300"), "position", "monitor", "--seconds", "0", "--interval", "5"},
        "{ grep -q 'adapter back' err.txt && n=${n:-$(wc -l <out.txt)} && "
        "[ $(wc -l <out.txt) -ge $((n+3)) ]; }",
        "INT");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "adapter unplugged: waiting for it\nadapter back\n"));
    EXPECT_GE(Lines(r.out).size(), 4u);
#endif
}

// The watch keeps its length while it waits for an adapter that never comes
// back, and says that it ended without it. The 0.3 s is the watch's own
// length under test, not a wait of the test's: the test waits for the
// program to end, with a deadline far beyond it.
TEST_F(Bench, MonitorEndsOnTimeWhileTheAdapterIsGone) {
    const std::vector<std::string> args = {
        Sim("unplug=12"), "position", "monitor", "--seconds", "0.3", "--interval", "5"};
#ifdef _WIN32
    const ProcessResult r = Run(args);
#else
    // A generous deadline, so that a watch that never ends fails the test
    // instead of hanging it.
    const ProcessResult r =
        RunAfter("! command -v timeout >/dev/null || exec timeout -s KILL 120 \"$0\" \"$@\"", args);
#endif
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.err, "adapter unplugged: waiting for it\n"));
    EXPECT_TRUE(Has(r.err, "the watch ended with the adapter unplugged\n"));
    EXPECT_FALSE(Has(r.err, "adapter back"));
    EXPECT_GE(Lines(r.out).size(), 1u) << "it watched until the unplug";
}

// The signals that end a run as Ctrl-C does: the run stops at its next step
// and the simulator's state is saved.
TEST_F(Bench, SignalsEndAWatchAndTheStateIsSaved) {
#ifdef _WIN32
    GTEST_SKIP() << "no signal can be sent to a program on Windows; cli_inprocess_tests raise "
                    "the flag that Ctrl-C raises";
#else
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        fs::remove(Path("servo.json"));
        const ProcessResult r =
            RunUntil({Sim(State()), "position", "monitor", "--seconds", "0", "--interval", "5"},
                     "grep -q Pos: out.txt", signal);
        EXPECT_EQ(r.exitCode, 0) << signal << "\n" << r.err;
        EXPECT_TRUE(fs::exists(Path("servo.json"))) << signal;
    }
#endif
}

TEST_F(Bench, OtherCommandsStillFailOnAnUnplug) {
    const ProcessResult r = Run({Sim("unplug=3,replug=1"), "settings", "read"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(Has(r.err, "waiting for it"));
}

// What stands at an --out path and is not a file is never replaced by one:
// a pipe nobody reads is refused at once (no wait for a reader), and a
// device node stays a device node.
TEST_F(Bench, SavesOntoAPipeOrADeviceKeepWhatIsThere) {
#ifdef _WIN32
    GTEST_SKIP() << "no pipes or device nodes in the file system on Windows";
#else
    std::ofstream(scratch_ / "fw.bin", std::ios::binary) << std::string(200, '\x5A');
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    const std::vector<std::vector<std::string>> commands = {
        {"--simulate", "settings", "read", "--out", Path("pipe")},
        {"firmware", "blocks", Path("fw.bin"), "--out", Path("pipe")},
    };
    for (const auto& command : commands) {
        const ProcessResult r = Run(command);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        EXPECT_TRUE(Has(r.err, "it is a pipe that no program reads")) << r.err;
        EXPECT_EQ(fs::status(Path("pipe")).type(), fs::file_type::fifo);
    }
    if (::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here (needs root)";
    const ProcessResult r = Run({"firmware", "blocks", Path("fw.bin"), "--out", Path("null")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fs::status(Path("null")).type(), fs::file_type::character);
#endif
}

// With the adapter gone, the detail names the adapter: not a servo that did
// not answer, nor a report "refused" as if the adapter had said no.
TEST_F(Bench, TheDetailAfterAnUnplugNamesTheAdapterNotTheServo) {
    const std::string file = SettingsFile("servo.dat", "0x14");
    const std::vector<std::vector<std::string>> commands = {
        {Sim("unplug=1"), "ping"},
        {Sim("unplug=1"), "identify"},
        {Sim("unplug=3"), "settings", "read"},
        {Sim("unplug=12"), "settings", "write", file},
        {Sim("unplug=4"), "read", "17", "2"},
    };
    for (const auto& command : commands) {
        const ProcessResult r = Run(command);
        const std::string name = command[0] + " " + command[1];
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_TRUE(Has(r.err, "adapter unplugged")) << name << "\n" << r.err;
        EXPECT_FALSE(Has(r.err, "report refused")) << name << "\n" << r.err;
        EXPECT_FALSE(Has(r.err, "did not answer")) << name << "\n" << r.err;
        EXPECT_FALSE(Has(r.err, "timeout")) << name << "\n" << r.err;
    }
}

// Upgrades with the settings kept, on a servo whose Punch was set to 40.
class KeepSettings : public Bench {
protected:
    void SetUp() override {
        Bench::SetUp();
        std::ofstream(scratch_ / "fw.bin", std::ios::binary) << std::string(200, '\x5A');
        ASSERT_EQ(Run({Sim(State()), "settings", "set", "Punch=40"}).exitCode, 0);
    }
    std::string Punch() {
        const ProcessResult r = Run({Sim(State()), "read", "17", "2"});
        return r.out;
    }
};

TEST_F(KeepSettings, AnUpgradeAloneBringsTheDefaultsAndKeepSettingsRestoresThem) {
    ProcessResult r = Run({Sim(State()), "firmware", "flash", Path("fw.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Punch(), "17: 00 00\n") << "the new firmware's default";

    ASSERT_EQ(Run({Sim(State()), "settings", "set", "Punch=40"}).exitCode, 0);
    r = Run({Sim(State()), "firmware", "flash", Path("fw.bin"), "--keep-settings", "--backup",
             Path("kept.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "settings saved in " + Path("kept.dat") + "\n"));
    EXPECT_TRUE(Has(r.out, "upgrade done"));
    EXPECT_TRUE(Has(r.out, "Read back: addresses 6..49 agree\nsettings restored\n"));
    EXPECT_EQ(Punch(), "17: 28 00\n");
    EXPECT_EQ(Contents(Path("kept.dat")).size(), 50u);
}

TEST_F(KeepSettings, TheBackupIsNamedAfterTheServoNextToTheFirmware) {
    const ProcessResult r =
        Run({Sim(State() + ",id=7"), "firmware", "flash", Path("fw.bin"), "--keep-settings"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string saved = "settings saved in " + Path("fw-servo7-");
    ASSERT_TRUE(Has(r.out, saved));
    const std::size_t at = r.out.find(saved) + std::string("settings saved in ").size();
    const std::string path = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_EQ(path.size(), Path("fw-servo7-20261215-095007.dat").size()) << path;
    EXPECT_EQ(Contents(path).size(), 50u);
}

TEST_F(KeepSettings, ANewFamilyOrAFailedUpgradeKeepsTheBackupAndSaysWhere) {
    const struct {
        const char* sim;
        const char* message;
    } cases[] = {
        {"newversion=0x21", "Firmware Version error"},
        {"unplug=40", "upgrade error"},
        {"drop=6", "upgrade error"},  // block 2 gets no answer
    };
    // A failed upgrade after block 1 leaves the servo running only its
    // bootloader: each case starts from the servo set up for the test.
    fs::copy_file(Path("servo.json"), Path("set-up.json"));
    for (const auto& c : cases) {
        // Removed first: mingw's copy_file refuses to overwrite whatever it is told.
        fs::remove(Path("servo.json"));
        fs::copy_file(Path("set-up.json"), Path("servo.json"));
        const std::string backup = Path(std::string(c.sim).substr(0, 5) + ".dat");
        const ProcessResult r = Run({Sim(State() + "," + c.sim), "firmware", "flash",
                                     Path("fw.bin"), "--keep-settings", "--backup", backup});
        EXPECT_EQ(r.exitCode, 2) << c.sim << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << c.sim;
        EXPECT_TRUE(Has(r.err, "settings are kept in " + backup)) << c.sim;
        EXPECT_FALSE(Has(r.out, "settings restored")) << c.sim;
        EXPECT_EQ(Contents(backup).size(), 50u) << c.sim;
    }
}

TEST_F(KeepSettings, ABackupThatCannotBeSavedStopsBeforeTheBootloader) {
    const ProcessResult r = Run({Sim(State()), "--trace", "firmware", "flash", Path("fw.bin"),
                                 "--keep-settings", "--backup", Path("no-such-dir/b.dat")});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Has(r.err, "Nothing was upgraded."));
    EXPECT_FALSE(Has(r.err, "> FF FF FE 02 0D")) << "no boot command went out";
    EXPECT_EQ(Punch(), "17: 28 00\n");
}

// A new firmware of the same family may hold the pulse end points in the
// other scheme: absolute widths up to 0x14, distances from the centre above.
// The restore keeps what the servo does, not the numbers.
struct SchemeCase {
    const char* name;
    const char* version;     // the servo's before the upgrade
    const char* endPoints;   // MaxPulse, MinPulse, CenterPulse as written before
    const char* newVersion;  // what the upgrade brings
    int exitCode;
    const char* says;
    const char* after;  // addresses 35..40 after the run
};

void PrintTo(const SchemeCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepMeaning : public Bench, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(KeepMeaning, TheEndPointsAreCarriedOverOrTheRestoreStops) {
    const SchemeCase& c = GetParam();
    std::ofstream(scratch_ / "fw.bin", std::ios::binary) << std::string(200, '\x5A');
    const std::string sim = Sim(State() + ",version=" + c.version);
    std::vector<std::string> write = {sim, "write", "35"};
    std::istringstream bytes(c.endPoints);
    for (std::string b; bytes >> b;) write.push_back("0x" + b);
    ASSERT_EQ(Run(write).exitCode, 0);

    const ProcessResult r = Run({Sim(State() + ",newversion=" + c.newVersion), "firmware", "flash",
                                 Path("fw.bin"), "--keep-settings", "--backup", Path("kept.dat")});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.says)) << r.out << r.err;
    const ProcessResult read = Run({Sim(State()), "read", "35", "6"});
    EXPECT_EQ(read.out, std::string("35: ") + c.after + "\n") << read.err;
    if (c.exitCode != 0) {
        EXPECT_TRUE(Has(r.err, "settings are kept in " + Path("kept.dat"))) << r.err;
        EXPECT_FALSE(Has(r.out, "settings restored"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, KeepMeaning,
    ::testing::Values(
        // 900..2100 us around 1500: 600 above, 600 below, no offset.
        SchemeCase{"AbsoluteToRelative", "0x14", "34 08 84 03 DC 05", "0x15", 0,
                   "carried over to the relative scheme of firmware 0x15: 900..2100 us around "
                   "1500 us",
                   "58 02 58 02 00 00"},
        // 700 above and 400 below a centre 100 above 1500.
        SchemeCase{"RelativeToAbsolute", "0x15", "BC 02 90 01 64 00", "0x14", 0,
                   "settings restored", "FC 08 B0 04 40 06"},
        SchemeCase{"TheSameSchemeIsWrittenAsItStands", "0x15", "BC 02 90 01 64 00", "0x16", 0,
                   "settings restored", "BC 02 90 01 64 00"},
        // 1000 above the centre: more than the relative scheme holds. The
        // servo keeps the new firmware's defaults, and nothing says restored.
        SchemeCase{"WiderThanTheNewSchemeHolds", "0x14", "C4 09 F4 01 DC 05", "0x15", 2,
                   "MaxPulse cannot be carried over to firmware 0x15 (it would be 1000 and the "
                   "relative pulse scheme holds 300..900",
                   "58 02 58 02 00 00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeepSettings, ABackupNeverReplacesTheFirmwareNorAnExistingFile) {
    const std::string firmware = Contents(Path("fw.bin"));
    std::ofstream(scratch_ / "old.dat", std::ios::binary) << "the only copy";
    std::ofstream(scratch_ / "locked.dat", std::ios::binary) << "read-only";
    fs::permissions(scratch_ / "locked.dat", fs::perms(0444));
    const struct {
        std::vector<std::string> options;
        const char* says;
    } refused[] = {
        {{"--backup", Path("fw.bin")}, "is the firmware file itself"},
        {{"--backup", Path("fw.bin"), "--force"}, "is the firmware file itself"},
        {{"--backup", Path("old.dat")}, "exists already; name a new file, or add --force"},
        {{"--backup", Path("locked.dat")}, "exists already"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {Sim(State()), "--trace",      "firmware",
                                         "flash",      Path("fw.bin"), "--keep-settings"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << c.options[1];
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        // "Nothing was upgraded.", or "Nothing was done." where every command
        // refuses an output that is one of its inputs.
        EXPECT_TRUE(Has(r.err, "Nothing was")) << r.err;
        EXPECT_FALSE(Has(r.err, "> FF FF")) << "nothing was sent";
    }
    EXPECT_EQ(Contents(Path("fw.bin")), firmware);
    EXPECT_EQ(Contents(Path("old.dat")), "the only copy");
    EXPECT_EQ(Contents(Path("locked.dat")), "read-only");
    // Windows removes no read-only file, the scratch folder's clean-up included.
    fs::permissions(scratch_ / "locked.dat", fs::perms::owner_write, fs::perm_options::add);

    const ProcessResult forced = Run({Sim(State()), "firmware", "flash", Path("fw.bin"),
                                      "--keep-settings", "--backup", Path("old.dat"), "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(Contents(Path("old.dat")).size(), 50u);
}

TEST_F(KeepSettings, BackupsInTheSameSecondGetNamesOfTheirOwn) {
    // The names the next minute's backups would take, each holding a backup
    // of its own already.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (std::time_t t = now; t < now + 60; ++t) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&t));
        taken.push_back(Path(std::string("fw-servo1-") + stamp + ".dat"));
        std::ofstream(taken.back(), std::ios::binary) << "an earlier backup";
    }
    const ProcessResult r =
        Run({Sim(State()), "firmware", "flash", Path("fw.bin"), "--keep-settings"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string said = "settings saved in ";
    ASSERT_TRUE(Has(r.out, said + Path("fw-servo1-")));
    const std::size_t at = r.out.find(said) + said.size();
    const std::string path = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(path.ends_with("-2.dat")) << path;
    EXPECT_EQ(Contents(path).size(), 50u);
    for (const std::string& earlier : taken) EXPECT_EQ(Contents(earlier), "an earlier backup");
}

// The words of a command line as the program printed it for the user to
// paste (the scratch folder's paths need no quotes).
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// An upgrade given up after its first block leaves the servo in its
// bootloader; each way back, as a user meets it.
TEST_F(KeepSettings, AnInterruptedUpgradeIsNamedAndItsLastLineFinishesTheJob) {
    // Block 2 is asked for again and again: the run ends after block 1.
    ProcessResult r =
        Run({Sim(State() + ",stuck=2"), "firmware", "flash", Path("fw.bin"), "--keep-settings"});
    ASSERT_EQ(r.exitCode, 2) << r.err;
    const std::string saved = "settings saved in ";
    ASSERT_TRUE(Has(r.out, saved));
    const std::size_t at = r.out.find(saved) + saved.size();
    const std::string backup = r.out.substr(at, r.out.find('\n', at) - at);
    const std::vector<std::string> said = Lines(r.err);
    ASSERT_FALSE(said.empty());
    const std::string finish = said.back();
    EXPECT_EQ(finish, "To finish the job: quandorctl " + Sim(State()) +
                          " firmware flash --restore " + backup + " " + Path("fw.bin"))
        << "the same simulated servo, without the fault";

    // Every identification names the bootloader, with the same exit status.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"identify"}, {"settings", "read"}, {"position", "goal", "512"}}) {
        std::vector<std::string> args = {Sim(State())};
        args.insert(args.end(), command.begin(), command.end());
        r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << command[0];
        EXPECT_TRUE(Has(r.err, "No Find Servo!"));
        EXPECT_TRUE(Has(r.err, "answers only as its bootloader"));
        EXPECT_TRUE(Has(r.err, "quandorctl " + Sim(State()) + " firmware flash FILE"));
    }
    r = Run({Sim(State()), "doctor"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.out, "answers only as its bootloader"));

    // --keep-settings has nothing to read: it names the backups and the way on.
    r = Run({Sim(State()), "firmware", "flash", Path("fw.bin"), "--keep-settings"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.err, "Its settings cannot be read, so they cannot be kept"));
    EXPECT_TRUE(Has(r.err, "Backups next to " + Path("fw.bin") + ", newest first:\n  " + backup));
    EXPECT_FALSE(Has(r.err, "block 1/")) << "nothing was upgraded";

    // The line printed at the interruption finishes the job as printed.
    const std::vector<std::string> words = Words(finish);
    ASSERT_GE(words.size(), 6u);
    ASSERT_EQ(words[4], "quandorctl");
    r = Run({words.begin() + 5, words.end()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "servo 1 runs firmware 0x14 (V1.4)\n"));
    EXPECT_TRUE(Has(r.out, "settings restored\n"));
    EXPECT_EQ(Punch(), "17: 28 00\n") << "the settings from before the interruption";
}

// One truth after every upgrade, however it ended. Before block 1 the
// firmware is unchanged and nothing is left to finish. After it the servo
// answers only as its bootloader (or runs its new firmware without its own
// settings), the backup is named, and the last line, run as printed, brings
// the firmware and the settings back.
TEST_F(KeepSettings, EveryEndSaysWhereTheServoStandsAndTheLastLineBringsItBack) {
    const struct Case {
        const char* name;
        const char* faults;
        bool keep;
        bool finish;       // a way back is printed
        const char* says;  // on standard error
    } cases[] = {
        {"UnplugBeforeBlockOne", "unplug=3", false, false, "firmware is unchanged"},
        {"UnplugAfterBlockOne", "unplug=40", false, true, "the adapter was unplugged"},
        {"UnplugAfterBlockOneKeeping", "unplug=60", true, true, "the adapter was unplugged"},
        {"StuckBlockKeeping", "stuck=2", true, true, "answers only as its bootloader"},
        {"FirmwareDoesNotStart", "nostart", false, true, "The upgrade did not take"},
        {"FirmwareDoesNotStartKeeping", "nostart", true, true, "The upgrade did not take"},
        {"RestoreGetsNoReply", "drop=16", true, true, "with the firmware's default settings"},
        {"RestoreRefused", "refuse=16", true, true, "with the firmware's default settings"},
    };
    fs::copy_file(Path("servo.json"), Path("set-up.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("servo.json"));
        fs::copy_file(Path("set-up.json"), Path("servo.json"));
        std::vector<std::string> args = {Sim(State() + "," + c.faults), "firmware", "flash",
                                         Path("fw.bin")};
        if (c.keep) args.push_back("--keep-settings");
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
        // Nothing refused the return to pulse mode: the adapter was gone.
        EXPECT_FALSE(Has(r.err, "refused the return to pulse mode")) << r.err;
        const std::vector<std::string> said = Lines(r.err);
        ASSERT_FALSE(said.empty());
        const std::string last = said.back();
        if (!c.finish) {
            EXPECT_FALSE(Has(r.err, "finish the job")) << r.err;
            continue;
        }
        EXPECT_TRUE(Has(last, "finish the job: quandorctl " + Sim(State()) + " firmware flash "))
            << last;
        EXPECT_EQ(Has(last, "--restore"), c.keep) << last;
        if (!Has(last, "quandorctl")) continue;
        const std::vector<std::string> words = Words(last.substr(last.find("quandorctl")));
        const ProcessResult back = Run({words.begin() + 1, words.end()});
        EXPECT_EQ(back.exitCode, 0) << last << "\n" << back.err;
        if (c.keep) {
            EXPECT_EQ(Punch(), "17: 28 00\n") << "the settings from before";
        }
    }
}

// A finishing line for a file whose name begins with a dash runs as printed.
TEST_F(KeepSettings, TheWayBackTakesANameThatBeginsWithADash) {
#ifdef _WIN32
    GTEST_SKIP() << "the finishing line is run by a POSIX shell here";
#else
    std::ofstream(scratch_ / "-dash.bin", std::ios::binary) << std::string(200, '\x5A');
    const ProcessResult r = RunAfter("true", {Sim(State() + ",stuck=2"), "firmware", "flash",
                                              "--keep-settings", "--", "-dash.bin"});
    ASSERT_EQ(r.exitCode, 2) << r.err;
    const std::string last = Lines(r.err).back();
    EXPECT_TRUE(Has(last, " ./-dash.bin")) << last;
    const std::vector<std::string> words = Words(last.substr(last.find("quandorctl")));
    const ProcessResult back = RunAfter("true", {words.begin() + 1, words.end()});
    EXPECT_EQ(back.exitCode, 0) << last << "\n" << back.err;
    EXPECT_EQ(Punch(), "17: 28 00\n");
#endif
}

// A servo that answers only as its bootloader is named by every command that
// looks for a servo; a row of servos logs it as failed and goes on.
TEST_F(KeepSettings, EveryCommandThatLooksForAServoNamesTheBootloader) {
    const std::string file = Path("row.dat");
    ASSERT_EQ(Run({Sim(State()), "settings", "read", "--out", file}).exitCode, 0);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"ping"},
             {"read", "0", "3"},
             {"write", "17", "0x10"},
             {"position", "monitor", "--seconds", "1"},
             {"settings", "write", file, "--each", "--count", "1"}}) {
        std::vector<std::string> args = {Sim(State() + ",bootloader")};
        args.insert(args.end(), command.begin(), command.end());
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << command[0] << ": " << r.out << r.err;
        EXPECT_TRUE(Has(r.err, "answers only as its bootloader")) << command[0] << ": " << r.err;
    }
}

// A servo that refuses the ping after an upgrade has refused a step: that
// is no success, and it is not asked again until it answers.
TEST_F(KeepSettings, ARefusedPingAfterTheUpgradeIsAFailure) {
    for (const char* refuse : {"refuse=7", "refuse=8"}) {
        fs::remove(Path("servo.json"));
        const ProcessResult r =
            Run({Sim(State() + "," + refuse), "firmware", "flash", Path("fw.bin")});
        EXPECT_EQ(r.exitCode, 2) << refuse << ": " << r.out << r.err;
        EXPECT_TRUE(Has(r.err, "refused")) << refuse << ": " << r.err;
    }
}

TEST_F(Bench, SettingsShowWarnsOfAFileNoServoCouldHaveWritten) {
    std::ofstream(scratch_ / "passwd", std::ios::binary)
        << "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
    ProcessResult r = Run({"settings", "show", Path("passwd")});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(Has(r.err, "warning: " + Path("passwd") +
                               " holds no settings a servo could have held (firmware 0x6F"))
        << r.err;
    ASSERT_EQ(Run({Sim(State()), "settings", "read", "--out", Path("real.dat")}).exitCode, 0);
    r = Run({"settings", "show", Path("real.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(KeepSettings, BackupsAreNamedNewestFirst) {
    for (const char* name : {"fw-servo1-20260101-120000.dat", "old-servo2-20251231-235959-2.dat",
                             "fw-servo1-20261231-120000.dat", "notes.dat"}) {
        std::ofstream(scratch_ / name, std::ios::binary) << std::string(50, '\x14');
    }
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(scratch_ / "old-servo2-20251231-235959-2.dat", now - std::chrono::hours(3));
    fs::last_write_time(scratch_ / "fw-servo1-20260101-120000.dat", now - std::chrono::hours(2));
    fs::last_write_time(scratch_ / "fw-servo1-20261231-120000.dat", now - std::chrono::hours(1));
    const ProcessResult r =
        Run({Sim(State() + ",bootloader"), "firmware", "flash", Path("fw.bin"), "--keep-settings"});
    EXPECT_EQ(r.exitCode, 2);
    const std::string list = "  " + Path("fw-servo1-20261231-120000.dat") + "\n  " +
                             Path("fw-servo1-20260101-120000.dat") + "\n  " +
                             Path("old-servo2-20251231-235959-2.dat") + "\n";
    EXPECT_TRUE(Has(r.err, list));
    EXPECT_FALSE(Has(r.err, "notes.dat"));
}

TEST_F(KeepSettings, RestoreIsCheckedBeforeAnythingIsSent) {
    std::ofstream(scratch_ / "short.dat", std::ios::binary) << std::string(20, '\x14');
    std::ofstream(scratch_ / "zeros.dat", std::ios::binary) << std::string(50, '\0');
    std::string noise;
    for (int i = 0; i < 50; ++i) noise += static_cast<char>((i * 37 + 11) & 0xFF);
    std::ofstream(scratch_ / "noise.dat", std::ios::binary) << noise;
    const struct {
        std::vector<std::string> options;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--restore", Path("short.dat")}, 3, "The file holds 20 bytes"},
        {{"--restore", Path("none.dat")}, 3, "Cannot open file"},
        // Judged by what they hold, whatever their names.
        {{"--restore", Path("fw.bin")}, 3, "holds no settings a servo could have held"},
        {{"--restore", Path("zeros.dat")}, 3, "firmware 0x00 is no version a servo runs"},
        {{"--restore", Path("noise.dat")}, 3, "holds no settings a servo could have held"},
        {{"--restore", Path("servo.json")}, 3, "holds no settings a servo could have held"},
        {{"--restore", Path("short.dat"), "--keep-settings"}, 1, "excludes"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {Sim(State()), "--trace", "firmware", "flash",
                                         Path("fw.bin")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.options[1] << ": " << r.err;
        EXPECT_TRUE(Has(r.err, c.says));
        EXPECT_FALSE(Has(r.err, "> FF FF")) << "nothing was sent";
    }
}

TEST_F(KeepSettings, AfterAnUpgradeTheServoSaysWhatItRuns) {
    ProcessResult r = Run({Sim(State() + ",newversion=0x15"), "firmware", "flash", Path("fw.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out,
                    "upgrade done: 4 blocks taken, 0 sent again\n"
                    "servo 1 runs firmware 0x15 (V1.5)\n"));

    // Every block taken, and still only the bootloader answers: no success.
    r = Run({Sim(State() + ",nostart"), "firmware", "flash", Path("fw.bin"), "--keep-settings"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.out, "upgrade done: 4 blocks taken"));
    EXPECT_FALSE(Has(r.out, "runs firmware"));
    EXPECT_TRUE(Has(r.err,
                    "The upgrade did not take: after its last block the servo still answers "
                    "only as its bootloader"));
    EXPECT_TRUE(Has(r.err, "settings are kept in "));
    EXPECT_TRUE(Has(r.err, "To finish the job: quandorctl")) << r.err;
}

}  // namespace
