/*
 * Runs the settings commands of quandorctl against a simulated servo and checks the exit status,
 * the printed text and what the servo holds afterwards. Each command is a process of its own, so
 * the servo's memory passes from one to the next through a state file in the scratch folder; a
 * test that names the same state file again talks to the same servo. Commands in a test must run
 * one after another, since they share that file and the files their output is captured in.
 * Statuses checked are 0 for success, 1 for a refused request, 2 for a failed exchange, 3 for an
 * unusable file and 4 for a difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using quandor::testing::Has;
using quandor::testing::ProcessResult;
using quandor::testing::RunProcess;
using Bytes = std::vector<unsigned char>;

// Each test starts with a new scratch folder and thus with no state file. Two state names in one
// test, such as a.json and b.json, stand for two separate servos.
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_ = quandor::testing::MakeScratchFolder(
            "quandorctl_settings_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { fs::remove_all(scratch_); }

    ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(QUANDORCTL_PATH, args, scratch_);
    }
    std::string Path(const char* name) const { return (scratch_ / name).string(); }
    // Options are joined with commas into one argument: "version=0x20," + State("s.json") becomes
    // --simulate=version=0x20,state= and the path of s.json.
    std::string Sim(const std::string& options) const { return "--simulate=" + options; }
    std::string State(const char* name) const { return "state=" + Path(name); }

    // A parameter file of the given version, every other byte from the defaults
    // of a servo of that version as `settings read` saves them.
    std::string SavedFile(const char* name, const std::string& simOptions) {
        const ProcessResult r = Run({Sim(simOptions), "settings", "read", "--out", Path(name)});
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns one. After a failure the caller still gets the path, so it should
        // check the size before indexing.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Path(name);
    }
    // A file that cannot be opened gives an empty vector. Binary mode matters on Windows, where
    // text mode would alter line ends and stop at a 0x1A byte.
    static Bytes Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Writes exactly bytes.size() bytes, zeros included, and replaces the old content. The
    // temporary stream closes before the function returns, so a command may read the file at once.
    static void Put(const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    fs::path scratch_;
};

TEST_F(Settings, ShowDecodesAFileWithoutAnyAdapter) {
    // The file comes from a servo that stores its words high byte first, so the decoded numbers
    // below also check that the order is recognised. Version 0x15 counts pulses from the centre,
    // hence 600 us below it and a CenterPulse of 0.
    const std::string file = SavedFile("a.dat", "version=0x15,order=big");
    // No --simulate: on a machine without the adapter, opening one would fail.
    ProcessResult r = Run({"settings", "show", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "Torque            1023"));
    EXPECT_TRUE(Has(r.out, "MinPulse           600  us below centre"));
    EXPECT_TRUE(Has(r.out, "AccOrD               5  D"));

    r = Run({"settings", "show", file, "--json"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "\"CenterPulse\": 0"));
    // JSON gives the version as a plain number: 0x15 is 21.
    EXPECT_TRUE(Has(r.out, "\"FirmwareVersion\": 21"));
}

TEST_F(Settings, FilesThatCannotBeUsedExitWith3) {
    // One byte short of the 50 that a parameter file holds.
    Put(Path("short.dat"), Bytes(49, 0x14));
    // Byte 2 is the firmware version. The file with 0x1F meets a servo of 0x20, while the one with
    // 0x50 meets a servo of the same version and is refused all the same: equal versions are not
    // enough.
    Bytes other(50, 0);
    other[2] = 0x1F;
    Put(Path("1f.dat"), other);
    other[2] = 0x50;
    Put(Path("50.dat"), other);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"settings", "show", Path("none.dat")}, "Cannot open file"},
        {{"settings", "show", Path("short.dat")}, "holds 49 bytes"},
        {{Sim("version=0x20"), "settings", "write", Path("1f.dat")}, "Firmware Version error"},
        {{Sim("version=0x50"), "settings", "write", Path("50.dat")}, "Firmware Version error"},
        {{Sim(""), "settings", "read", "--out", scratch_.string()},
         "An error occurred while writing"},
    };
    // The last row names the scratch folder itself as the output, which exists but cannot be
    // opened as a file, so the failure comes from the writing and not from the servo.
    for (const auto& c : cases) {
        const ProcessResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 3) << c.args.back();
        EXPECT_TRUE(Has(r.err, c.message));
    }
}

TEST_F(Settings, SetRefusesBeforeAnythingIsWritten) {
    // Rows with a version need the servo's answer before they can be refused, as the limits 211
    // and 811 are read from it. When a name is given twice the last value counts: MaxAngle=1000
    // followed by MaxAngle=500 leaves MinAngle=600 above 500.
    const struct {
        const char* sim;
        std::vector<std::string> assignments;
        const char* message;
    } cases[] = {
        // With no servo on the bus, only a refusal before identifying exits with 1.
        {"servo=none", {"Torque=abc"}, "'abc' is not a number"},
        {"servo=none", {"PGainB=3"}, "PGainB cannot be changed"},
        {"servo=none", {"ServoId=3"}, "ServoId cannot be changed"},
        {"servo=none", {"Speed=3"}, "'Speed' is not a setting"},
        {"servo=none", {"FailSafe=MAYBE"}, "OFF, ON or HOLD"},
        {"servo=none", {"Torque"}, "not NAME=VALUE"},
        {"version=0x14", {"Ra=3"}, "Ra cannot be changed on firmware 0x14"},
        {"version=0x22", {"DccOrI=3"}, "DccOrI cannot be changed on firmware 0x22"},
        // Held to their ranges these would make a limp or unprotected servo.
        {"servo=none",
         {"Torque=-1"},
         "Torque=-1 is below its range 0..1023: held to 0 it would switch the torque off"},
        {"servo=none",
         {"OverloadTime=-200"},
         "OverloadTime=-200 is below its range 0..255: held to 0 it would switch the overload "
         "protection off"},
        // Angle limits that would cross, against the servo's 211..811 or, before
        // anything is sent, each other.
        {"version=0x14", {"MinAngle=1023"}, "MinAngle=1023 is above the servo's MaxAngle 811"},
        {"version=0x14", {"MinAngle=5000"}, "MinAngle=5000 is above the servo's MaxAngle 811"},
        {"version=0x14", {"MaxAngle=-4"}, "MaxAngle=-4 is below the servo's MinAngle 211"},
        {"servo=none",
         {"MaxAngle=1000", "MinAngle=600", "MaxAngle=500"},
         "MinAngle=600 is above MaxAngle=500; nothing was sent"},
    };
    for (const auto& c : cases) {
        const std::string sim = std::string(c.sim) + "," + State("s.json");
        // A valid Torque=5 goes ahead of the bad assignment in every row. If the command sent
        // settings as it parsed them, this one would reach the servo before the refusal.
        std::vector<std::string> args = {Sim(sim), "settings", "set", "Torque=5"};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << c.message << "\n" << r.err;
        EXPECT_TRUE(Has(r.err, c.message));
        // Reads the torque back with a new command and without servo=none, so that a servo
        // answers. FF 03 is 0x03FF, low byte first: the default 1023 and not 5.
        EXPECT_TRUE(Has(Run({Sim(State("s.json")), "read", "19", "2"}).out, "19: FF 03"))
            << c.message << ": torque was sent";
    }
}

// Each field the page's rules change is named, as settings write names
// those of a file; angle limits given together are applied so that neither
// crosses the other on the way and the fail-safe angle ends within them.
TEST_F(Settings, SetNamesWhatThePageRulesChange) {
    // "asked" marks a value from the command line that was held to its range, "servo" a field the
    // user did not name. With MinAngle=900 the stored fail-safe angle 512 falls below the limits
    // and moves to 900, 0x0384, read as 84 03. In the next row 100 is below the default minimum of
    // 211 but stands, because the new minimum of 50 is taken into account.
    const struct {
        std::vector<std::string> assignments;
        const char* changed;        // the lines naming what the rules changed
        const char* failSafeAngle;  // what the servo then holds at address 30
    } cases[] = {
        {{"Torque=0"}, "", "30: 00 02"},  // asked for in so many words: no torque
        {{"MinAngle=900", "MaxAngle=1000"}, "FailSafeAngle: servo 512, sent 900\n", "30: 84 03"},
        {{"FailSafeAngle=100", "MinAngle=50"}, "", "30: 64 00"},
        {{"PGainA=300", "MaxPulse=3000"},
         "PGainA: asked 300, sent 255\nPGainB: servo 100, sent 255\n"
         "MaxPulse: asked 3000, sent 2500\n",
         "30: 00 02"},
    };
    int run = 0;
    for (const auto& c : cases) {
        // A state file for each row, so that every one starts from the default servo and not from
        // the limits the row before it left.
        const std::string file = "s" + std::to_string(++run) + ".json";
        const std::string sim = Sim("version=0x14," + State(file.c_str()));
        std::vector<std::string> args = {sim, "settings", "set"};
        args.insert(args.end(), c.assignments.begin(), c.assignments.end());
        const ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << c.assignments.front() << "\n" << r.err;
        // Keeps just the lines that name a change and compares them as a whole, so a field named
        // without need fails the test as much as a missing one.
        std::string changed;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(": asked ") != std::string::npos ||
                line.find(": servo ") != std::string::npos)
                changed += line + "\n";
        EXPECT_EQ(changed, c.changed) << c.assignments.front();
        EXPECT_EQ(Run({sim, "read", "30", "2"}).out, std::string(c.failSafeAngle) + "\n")
            << c.assignments.front();
    }
}

TEST_F(Settings, SetAppliesAsTheControlsDoAndLogsAsThePage) {
    // Only "Overloadtime" is wrong here, with a small t. One unknown name refuses the whole
    // command, so the run below still finds a fail-safe angle of 512.
    const ProcessResult r =
        Run({Sim("version=0x20," + State("s.json")), "settings", "set", "Punch=600", "MinAngle=700",
             "Ra=12", "Resolution=HIGH", "Torque=5000", "Overloadtime=1"});
    EXPECT_EQ(r.exitCode, 1) << "names are matched exactly";

    // The value "high" is accepted in small letters, unlike the names.
    const ProcessResult ok =
        Run({Sim("version=0x20," + State("s.json")), "settings", "set", "Punch=600", "MinAngle=700",
             "Ra=12", "Resolution=high", "Torque=5000", "OverloadTime=0"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    // The log keeps an order of its own: Torque comes before Punch although Punch was given first.
    // It also holds fields that were not named, such as MAX Angle beside MIN Angle. MinAngle=700
    // lifts the fail-safe angle from 512 to 700, and OverloadTime=0 is logged as the protection
    // being off.
    EXPECT_EQ(ok.out,
              "Read All Servo Data\n"
              "Limit:0 to 511\n"
              "Punch: asked 600, sent 511\nTorque: asked 5000, sent 1023\n"
              "FailSafeAngle: servo 512, sent 700\n"
              "Torque:1023 Set\nPunch:511 Set\n"
              "MAX Pulse:600 Set\nMIN Pulse:600 Set\nCEN Pulse:0 Set\n"
              "MAX Angle:811 Set\nMIN Angle:700 Set\nFS Angle:700 Set\n"
              "P:100 Set\nACC:5 Set\nDCC:0 Set\nRA:12 Set\n"
              "Resolution:HIGHT\n"
              "Overload disable\n");
}

// The page's buttons and log number the dead band 1..5, and so does set.
TEST_F(Settings, DeadBandTakesTheSettingThePageShows) {
    // Runs from 0 to 6 to take in the first value outside the range on either side. The state file
    // is shared, so each accepted setting has to replace the one before it.
    for (int setting = 0; setting <= 6; ++setting) {
        SCOPED_TRACE(setting);
        const std::string sim = Sim(State("s.json"));
        // --trace puts the bus traffic on standard error, which is how a refused setting can be
        // shown to have sent nothing.
        const ProcessResult r =
            Run({sim, "--trace", "settings", "set", "DeadBand=" + std::to_string(setting)});
        if (setting < 1 || setting > 5) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Has(r.err, "DeadBand takes the setting 1..5"));
            EXPECT_FALSE(Has(r.err, "> FF FF").operator bool()) << "nothing is sent";
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "DeadBand:" + std::to_string(setting) + " Set"));
        // A second process reads the setting back, so the number comes from what the servo stored
        // and not from what the first command meant to send.
        EXPECT_TRUE(Has(Run({sim, "settings", "read"}).out,
                        "dead band setting " + std::to_string(setting)));
    }
}

// write and diff load a file the same way: the family check, then the rules
// the page applies when it shows a table. Both name what those rules change.
TEST_F(Settings, DiffComparesWithWhatWriteSends) {
    Bytes bytes = Contents(SavedFile("a.dat", "version=0x14"));  // absolute: 2100, 900, 1500
    // Stops the test before the indexed writes below if the file was not saved in full.
    ASSERT_EQ(bytes.size(), 50u);
    bytes[9] = 0;  // dead band halves (0, 2): setting 3, sent as (1, 1)
    bytes[10] = 2;
    // 1000 is 0x03E8, stored low byte first at 17 and 18. It lies above the 511 that Punch is held
    // to, so the rules have something to change.
    bytes[17] = 0xE8;  // Punch 1000
    bytes[18] = 0x03;
    Put(Path("a.dat"), bytes);
    // The same table under another version: 0x20 is refused for a servo of 0x15, while 0x14 is
    // accepted.
    bytes[2] = 0x20;
    Put(Path("20.dat"), bytes);

    const std::string sim = Sim("version=0x15," + State("s.json"));  // relative scheme
    const ProcessResult other = Run({sim, "settings", "diff", Path("20.dat")});
    EXPECT_EQ(other.exitCode, 3);
    EXPECT_TRUE(Has(other.err, "Firmware Version error"));
    EXPECT_EQ(other.out, "") << "nothing is compared";

    // Pulses are held to the limits of the servo's relative scheme and not converted: 2100 is sent
    // as 900, not as the 600 by which it lies above the centre of 1500.
    const char* adjusted =
        "DeadBandA: file 0, sent 1\nDeadBandB: file 2, sent 1\nPunch: file 1000, sent 511\n"
        "MaxPulse: file 2100, sent 900\nCenterPulse: file 1500, sent 200\n";
    // The servo's Punch of 0 is set against 511, the value that would be sent, and not against the
    // 1000 in the file.
    const ProcessResult before = Run({sim, "settings", "diff", Path("a.dat")});
    EXPECT_EQ(before.exitCode, 4);
    EXPECT_TRUE(Has(before.out, adjusted));
    EXPECT_TRUE(Has(before.out, "Punch           servo      0  sent    511\n"));

    const ProcessResult w = Run({sim, "settings", "write", Path("a.dat")});
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_TRUE(Has(w.out, adjusted));
    // After the write the servo holds what was sent, so there is no difference and the status is
    // 0. The adjustments are still named, since they lie between the file and what is sent.
    const ProcessResult d = Run({sim, "settings", "diff", Path("a.dat")});
    EXPECT_EQ(d.exitCode, 0) << d.out;
    EXPECT_TRUE(Has(d.out, adjusted));

    // read --out keeps what the servo holds, not what showing it would make of it.
    ASSERT_EQ(Run({sim, "write", "17", "0xE8", "0x03"}).exitCode, 0);
    // Punch now holds 0x03E8, written directly to its address and so past the 511 that the page
    // allows. Both bytes must reach the file as they are.
    ASSERT_EQ(Run({sim, "settings", "read", "--out", Path("b.dat")}).exitCode, 0);
    const Bytes saved = Contents(Path("b.dat"));
    ASSERT_EQ(saved.size(), 50u);
    EXPECT_EQ(saved[17], 0xE8);
    EXPECT_EQ(saved[18], 0x03);
}

TEST_F(Settings, AFailedWriteStopsTheCommand) {
    // Replies: ping, identify's read and two writes, READ, then the EPA writes.
    const ProcessResult r = Run({Sim("drop=8"), "settings", "set", "MaxPulse=2000", "FailSafe=ON"});
    // The dropped reply is the eighth: five come before the pulses, then MaxPulse, MinPulse and
    // CenterPulse are written in turn. The message therefore names CenterPulse although only
    // MaxPulse was asked for, and FailSafe, which would follow, is never sent.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(Has(r.out, "Write Servo Fail!"));
    EXPECT_FALSE(Has(r.out, "Fail Safe").operator bool());
    EXPECT_TRUE(Has(r.err, "the write of CenterPulse: timeout"));
}

TEST_F(Settings, CopyBetweenServosOfTheOtherByteOrder) {
    const std::string a = Sim("order=big," + State("a.json"));
    // Sets many fields to distinct values, so that a word copied without swapping its bytes would
    // show up in the diff below.
    ASSERT_EQ(Run({a, "settings", "set", "FailSafe=HOLD", "Direction=CCW", "Torque=700", "Punch=40",
                   "MaxPulse=2200", "MinPulse=800", "CenterPulse=1400", "MinAngle=100",
                   "MaxAngle=900", "FailSafeAngle=300", "PGainA=90", "AccOrD=9", "OverloadTime=12",
                   "ReloadTime=3", "DeadBand=1", "Resolution=LOW"})
                  .exitCode,
              0);
    const std::string file = Path("a.dat");
    ASSERT_EQ(Run({a, "settings", "read", "--out", file}).exitCode, 0);

    const ProcessResult w =
        Run({Sim("order=little," + State("b.json")), "settings", "write", file});
    EXPECT_EQ(w.exitCode, 0) << w.err;
    EXPECT_TRUE(Has(w.out, "Write All Servo Data\nRead back: addresses 6..49 agree"));

    const ProcessResult d = Run({Sim(State("b.json")), "settings", "diff", file});
    EXPECT_EQ(d.exitCode, 0) << d.out;
    // Torque 700 = 0x02BC at 19, MaxPulse 2200 = 0x0898 at 35.
    EXPECT_TRUE(Has(Run({Sim(State("b.json")), "read", "19", "2"}).out, "19: BC 02"));
    // The first servo holds the same 700 with its high byte first, which shows that the two really
    // differ in byte order.
    EXPECT_TRUE(Has(Run({a, "read", "19", "2"}).out, "19: 02 BC"));
    EXPECT_TRUE(Has(Run({Sim(State("b.json")), "read", "35", "2"}).out, "35: 98 08"));

    // A difference is named and exits with 4, like diff.
    ASSERT_EQ(Run({Sim(State("b.json")), "write", "43", "77"}).exitCode, 0);
    // Address 45 has no setting's name, so diff has to report it by its number, where address 43
    // is reported as Ra.
    ASSERT_EQ(Run({Sim(State("b.json")), "write", "45", "1"}).exitCode, 0);
    const ProcessResult differ = Run({Sim(State("b.json")), "settings", "diff", file});
    EXPECT_EQ(differ.exitCode, 4);
    // Compared as a whole: the two bytes just changed are the only differences, and no rule had to
    // alter the file's values.
    EXPECT_EQ(differ.out,
              "Ra              servo     77  sent     10\n"
              "address 45      servo      1  sent      0\n");
}

TEST_F(Settings, ResetSendsOnlyWhenAsked) {
    const std::string sim = Sim("version=0x15," + State("s.json"));
    // 800 is 0x0320, sent low byte first. It differs from the 600 that a reset gives, so the reads
    // below can tell whether the reset was sent.
    ASSERT_EQ(Run({sim, "write", "35", "0x20", "0x03"}).exitCode, 0);  // MaxPulse 800
    // Without --write the defaults are only shown: the output says 600 while the servo still
    // answers 20 03.
    ProcessResult r = Run({sim, "settings", "reset"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "MaxPulse           600  us above centre"));
    EXPECT_TRUE(Has(Run({sim, "read", "35", "2"}).out, "35: 20 03"));

    r = Run({sim, "settings", "reset", "--write"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Has(r.out, "Write All Servo Data"));
    // 600 is 0x0258, so 58 02 shows that the reset has now reached the servo.
    EXPECT_TRUE(Has(Run({sim, "read", "35", "2"}).out, "35: 58 02"));
}

}  // namespace
