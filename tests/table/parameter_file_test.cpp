/*
 * These tests drive the 50-byte parameter file from a servo table to disk and back. A table built
 * for a given firmware version is encoded or saved into a scratch folder, then opened into a
 * second table that stands for the connected servo, and the two are compared. Hand-written files
 * cover the refusals, where the second table must come out unchanged. The later tests cover what
 * opening adjusts, what a reset restores and which encoded bytes count as plausible settings.
 */
#include "table/parameter_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "support/endless_inputs.h"
#include "support/scratch_folder.h"
#include "table/show_table.h"

namespace quandor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The version has to be in place before ResetDefaults, which picks the pulse defaults by it: 0x14
// gives 2100, 900 and 1500 for max, min and centre, while 0x15 gives 600, 600 and 0.
ServoTable Servo(std::uint8_t version, std::uint8_t id = 1) {
    ServoTable t;
    t[reg::FirmwareVersion] = version;
    t[reg::ServoId] = id;
    ResetDefaults(t);
    return t;
}

// A scratch folder per test, removed afterwards.
class ParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name goes into the folder name, so two tests of this fixture do not
        // work in the same folder.
        dir_ = testing::MakeScratchFolder(
            "quandor_pf_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The name may include a subfolder, as in "kept/old.dat", because the parent folders are
    // created first. The stream is a temporary that closes at the end of its statement, so the
    // bytes are in the file before the path is returned. Binary mode keeps byte values such as
    // 0x0A from being translated on Windows.
    fs::path Write(const char* name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A file that cannot be opened reads as an empty vector, so a missing file shows up as a wrong
    // size or content rather than as an error of its own.
    static Bytes Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST(ParameterBytes, WordsGoLowByteFirst) {
    ServoTable t = Servo(0x15);
    t.Set16(reg::Torque, 1023);
    t.Set16(reg::CenterPulse, -200);
    t[reg::ByteOrderFlag] = 1;  // the servo's own order does not matter to the file
    const ParameterBytes bytes = EncodeSettings(t);
    // 1023 is 0x03FF, so byte 19 holds 0xFF and byte 20 holds 0x03.
    EXPECT_EQ(bytes[19], 0xFF);
    EXPECT_EQ(bytes[20], 0x03);
    // -200 is 0xFF38 in two's complement, which puts 0x38 at 39 and the sign-carrying 0xFF at 40.
    EXPECT_EQ(bytes[39], 0x38);
    EXPECT_EQ(bytes[40], 0xFF);
    EXPECT_EQ(bytes[2], 0x15);

    ServoTable back;
    DecodeSettings(bytes, back, kSettingsBlock);
    // Only the first 50 bytes are compared because the file holds no more than those; the table
    // itself is longer.
    EXPECT_TRUE(std::equal(back.bytes.begin(), back.bytes.begin() + 50, t.bytes.begin()));
}

// Versions match when they fall in the same family, as 0x12 and 0x1F do, while the neighbours 0x1F
// and 0x20 do not. 0x50 belongs to no family and so does not match even itself.
TEST(ParameterBytes, FamiliesDecideWhatLoads) {
    const struct {
        std::uint8_t file, servo;
        bool same;
    } cases[] = {{0x14, 0x15, true},  {0x12, 0x1F, true}, {0x1F, 0x20, false}, {0x20, 0x2F, true},
                 {0x2F, 0x30, false}, {0x4F, 0x40, true}, {0x50, 0x50, false}, {0x14, 0x50, false}};
    for (const auto& c : cases)
        EXPECT_EQ(SameFamily(c.file, c.servo), c.same)
            << std::hex << int{c.file} << " on " << int{c.servo};
}

TEST_F(ParameterFileTest, SaveAndOpenGiveBackTheTable) {
    ServoTable t = Servo(0x20, 9);
    t.Set16(reg::MaxPulse, 700);
    t.Set16(reg::CenterPulse, -150);
    t[reg::Ra] = 33;
    t[44] = 0xAB;  // carried though not interpreted
    // Opening normalises what it loads. Doing the same before saving means the open has nothing
    // left to change, which the empty log and the byte comparison below rely on.
    NormaliseForShow(t);
    const fs::path path = dir_ / "a.dat";
    ASSERT_TRUE(SaveParameterFile(path, t).Ok());
    EXPECT_EQ(Contents(path).size(), 50u);

    // The receiving servo differs in version and ID but shares the family of 0x20, so the file is
    // accepted and the test can tell whose identity survives.
    ServoTable other = Servo(0x21, 4);
    const FileResult opened = OpenParameterFile(path, other);
    ASSERT_TRUE(opened.Ok()) << opened.message;
    EXPECT_TRUE(opened.log.empty());
    // The comparison starts at byte 6 because the version and the ID lie below it and stay those
    // of the connected servo.
    EXPECT_TRUE(std::equal(other.bytes.begin() + 6, other.bytes.begin() + 50, t.bytes.begin() + 6));
    EXPECT_EQ(other[reg::ServoId], 4) << "the connected servo keeps its ID";
    EXPECT_EQ(other[reg::FirmwareVersion], 0x21);
}

TEST_F(ParameterFileTest, AFailedSaveNamesTheReasonAndLeavesNothingBehind) {
    const fs::path kept = Write("kept/old.dat", Bytes(50, 0x11));
    const struct {
        const char* what;
        fs::path path;
        std::string message;
    } cases[] = {
        {"a folder", kept.parent_path(),
         "An error occurred while writing " + kept.parent_path().string() + ": Is a directory."},
        {"no such folder", dir_ / "none" / "a.dat",
         "An error occurred while writing " + (dir_ / "none" / "a.dat").string() +
             ": No such file or directory."},
    };
    for (const auto& c : cases) {
        const FileResult saved = SaveParameterFile(c.path, Servo(0x14));
        EXPECT_EQ(saved.problem, FileProblem::CannotWrite) << c.what;
        EXPECT_EQ(saved.message, c.message) << c.what;
    }
    EXPECT_EQ(Contents(kept), Bytes(50, 0x11));
    // The two entries are the folder "kept" and old.dat inside it. A partial or temporary file
    // left by a failed save would raise the count.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir_), {}), 2)
        << "nothing left behind";
}

TEST_F(ParameterFileTest, RefusalsLeaveTheTableUnchanged) {
    // The two family cases below change byte 2 of this buffer inside the initialiser list. List
    // elements are evaluated in order and Write puts the bytes on disk at once, so 1f.dat keeps
    // 0x1F although the buffer later holds 0x50.
    Bytes file = Bytes(50, 0);
    const struct {
        const char* what;
        fs::path path;
        std::uint8_t servo;
        FileProblem problem;
        const char* message;
    } cases[] = {
        {"missing", dir_ / "none.dat", 0x14, FileProblem::CannotOpen, "Cannot open file"},
        {"a folder", dir_, 0x14, FileProblem::CannotOpen, "Cannot open file"},
        {"short", Write("short.dat", Bytes(49, 0x14)), 0x14, FileProblem::TooShort,
         "The file holds 49 bytes; a parameter file has 50."},
        {"empty", Write("empty.dat", {}), 0x14, FileProblem::TooShort,
         "The file holds 0 bytes; a parameter file has 50."},
        {"0x1F on 0x20", Write("1f.dat", (file[2] = 0x1F, file)), 0x20, FileProblem::WrongFamily,
         "Firmware Version error"},
        {"0x50 on 0x50", Write("50.dat", (file[2] = 0x50, file)), 0x50, FileProblem::WrongFamily,
         "Firmware Version error"},
    };
    for (const auto& c : cases) {
        ServoTable t = Servo(c.servo);
        const ServoTable before = t;
        const FileResult r = OpenParameterFile(c.path, t);
        EXPECT_EQ(r.problem, c.problem) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(t.bytes, before.bytes) << c.what;
    }
}

// OPEN must never hang the page nor read what no parameter file holds.
TEST_F(ParameterFileTest, EndlessInputsCannotBeOpenedAndSayWhy) {
    for (const testing::EndlessInput& input : testing::EndlessInputs()) {
        ServoTable t = Servo(0x14);
        const ServoTable before = t;
        const FileResult r = OpenParameterFile(input.make(dir_, "p.dat"), t);
        EXPECT_EQ(r.problem, FileProblem::CannotOpen) << input.name;
        EXPECT_EQ(r.message, "Cannot open file") << input.name;
        // The message is the same for these inputs, so only the detail tells which kind was met.
        EXPECT_NE(r.detail.find(input.says), std::string::npos) << input.name << ": " << r.detail;
        EXPECT_EQ(t.bytes, before.bytes) << input.name;
        // The next input is made under the same name, so this one has to go first.
        fs::remove(dir_ / "p.dat");
    }
    // A few bytes past a real one's 50 still open: only the bound is refused.
    Bytes longer(kMaxParameterFileBytes, 0);
    longer[2] = 0x14;
    ServoTable t = Servo(0x14);
    EXPECT_TRUE(OpenParameterFile(Write("long.dat", longer), t).Ok());
    // One byte past the bound turns success into CannotOpen, and the detail then names the limit
    // of 4096.
    longer.push_back(0);
    const FileResult r = OpenParameterFile(Write("longer.dat", longer), t);
    EXPECT_EQ(r.problem, FileProblem::CannotOpen);
    EXPECT_NE(r.detail.find("at most 4096"), std::string::npos) << r.detail;
}

TEST_F(ParameterFileTest, OpeningNormalisesAsShowingDoes) {
    ServoTable source = Servo(0x14, 2);  // absolute: 2100, 900, 1500
    source.Set16(reg::Punch, 1000);
    source[reg::PGainB] = 3;
    source[reg::DeadBandA] = 0;
    source[reg::DeadBandB] = 2;
    ASSERT_TRUE(SaveParameterFile(dir_ / "p.dat", source).Ok());

    // 0x14 and 0x15 share a family, so the file loads, but the absolute pulse values must then be
    // held to the relative scheme's ranges.
    ServoTable t = Servo(0x15);
    const SettingsLoadResult r = OpenParameterFile(dir_ / "p.dat", t);
    ASSERT_TRUE(r.Ok());
    // Of the adjustments made here only the clamped Punch is logged; the others appear in
    // r.adjusted alone.
    EXPECT_EQ(r.log, LogEntries{"Limit:0 to 511"});
    // Each field the rules changed, as the file holds it and as WRITE sends it.
    std::vector<std::tuple<std::string, int, int>> adjusted;
    for (const FieldDifference& d : r.adjusted) adjusted.emplace_back(d.Label(), d.left, d.right);
    EXPECT_EQ(adjusted, (std::vector<std::tuple<std::string, int, int>>{
                            {"DeadBandA", 0, 1},
                            {"DeadBandB", 2, 1},
                            {"PGainB", 3, 100},
                            {"Punch", 1000, 511},
                            {"MaxPulse", 2100, 900},
                            {"CenterPulse", 1500, 200},
                        }));
    EXPECT_EQ(t.Get16(reg::Punch), 511);
    EXPECT_EQ(t[reg::PGainB], t[reg::PGainA]);
    EXPECT_EQ(t.Get16(reg::MaxPulse), 900);
    // The file's 900 is also the relative scheme's upper edge, so MinPulse passes unchanged and is
    // missing from the adjusted list.
    EXPECT_EQ(t.Get16(reg::MinPulse), 900);
    EXPECT_EQ(t.Get16(reg::CenterPulse), 200);
}

TEST(ResetSettings, FollowsTheConnectedServosScheme) {
    ServoTable t = Servo(0x15);
    t.Set16(reg::MaxPulse, 800);
    t[reg::Ra] = 99;
    EXPECT_TRUE(ResetSettings(t).empty());
    EXPECT_EQ(t.Get16(reg::MaxPulse), 600);
    EXPECT_EQ(t.Get16(reg::CenterPulse), 0);
    EXPECT_EQ(t[reg::Ra], 10);
}

}  // namespace
}  // namespace quandor

namespace quandor {
namespace {

// What a file holds says whether it can be settings a servo held: its
// firmware a real version, its fields in range.
TEST(ParameterFile, PlausibleOnlyAsSettingsAServoHeld) {
    ServoTable table = StartingTable();
    table[reg::FirmwareVersion] = 0x14;
    ResetDefaults(table);
    const ParameterBytes defaults = EncodeSettings(table);
    EXPECT_TRUE(ImplausibleFields(defaults).empty());

    // Zero is refused here although the family rule places version 0x00 in family 1: a loadable
    // family does not make a version plausible.
    const struct {
        const char* name;
        int address;
        int value;  // a byte, or a word at a 2-byte field
        const char* reason;
    } cases[] = {
        {"NoFamily", reg::FirmwareVersion, 0x6F, "firmware 0x6F is no version a servo runs"},
        {"BelowV12", reg::FirmwareVersion, 0x11, "firmware 0x11"},
        {"Zero", reg::FirmwareVersion, 0, "firmware 0x00"},
        {"TorqueTooLarge", reg::Torque, 5139, "Torque 5139 is outside 0..1023"},
        {"PunchTooLarge", reg::Punch, 600, "Punch 600 is outside 0..511"},
    };
    for (const auto& c : cases) {
        // Starting from the good defaults each time leaves the altered field as the one cause of a
        // refusal.
        ParameterBytes bytes = defaults;
        bytes[c.address] = static_cast<std::uint8_t>(c.value & 0xFF);
        // A word needs its high byte too: 5139 is 0x1413, stored as 0x13 and then 0x14. For a
        // one-byte field the next address belongs to something else and must stay as it is.
        if (const FieldRow* row = FindField(static_cast<std::uint8_t>(c.address));
            row && row->width == 2)
            bytes[c.address + 1] = static_cast<std::uint8_t>(c.value >> 8);
        const auto reasons = ImplausibleFields(bytes);
        ASSERT_FALSE(reasons.empty()) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and a case may give just the opening of the reason.
        EXPECT_EQ(reasons.front().rfind(c.reason, 0), 0u) << c.name << ": " << reasons.front();
    }
}

}  // namespace
}  // namespace quandor
