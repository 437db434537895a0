/*
 * These tests fix the layout of the servo table and the rules that depend on firmware version. The
 * table keeps words low byte first, and separate functions convert single words or the whole block
 * to the servo's order. The version byte inside the table selects the pulse scheme, which in turn
 * decides the defaults that a reset writes, so tests set it before calling ResetDefaults.
 */
#include "table/servo_table.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <set>

namespace quandor {
namespace {

TEST(ServoTable, RowsStandAtTheirAddressesWithoutOverlap) {
    std::set<int> taken;
    for (const FieldRow& row : FieldRows()) {
        ASSERT_TRUE(row.width == 1 || row.width == 2) << row.name;
        ASSERT_LE(row.address + row.width, static_cast<int>(kTableSize)) << row.name;
        // The set refuses an address that is already taken, so an overlap is reported against the
        // later of the two rows.
        for (int i = 0; i < row.width; ++i)
            EXPECT_TRUE(taken.insert(row.address + i).second) << row.name << " overlaps";
    }
    EXPECT_EQ(FindField(19)->width, 2);
    EXPECT_STREQ(FindField(reg::GoalPosition)->name, "GoalPosition");
    // An address without a row gives null, so a caller has to check before using the result.
    EXPECT_EQ(FindField(51), nullptr);
}

TEST(ServoTable, SwapWordsExchangesExactlyTheNineSettingsWords) {
    ServoTable t;
    // Each byte starts with its own address as its value, so after the swap a byte's value tells
    // where it came from.
    std::iota(t.bytes.begin(), t.bytes.end(), std::uint8_t{0});
    const ServoTable before = t;
    SwapWords(t);
    const std::set<int> swapped = {17, 19, 22, 24, 26, 30, 35, 37, 39};
    for (int a = 0; a < static_cast<int>(kTableSize); ++a) {
        const bool low = swapped.count(a) > 0, high = swapped.count(a - 1) > 0;
        // Address 17 must now hold what 18 held and 18 what 17 held; a byte outside the nine words
        // maps to itself.
        const int from = low ? a + 1 : high ? a - 1 : a;
        EXPECT_EQ(t[a], before[from]) << "address " << a;
    }
    // The swap is its own inverse, so one function serves both directions.
    SwapWords(t);
    EXPECT_EQ(t.bytes, before.bytes);
}

TEST(ServoTable, WordsAreSignedAtOddAddresses) {
    ServoTable t;
    t.Set16(reg::CenterPulse, -200);
    EXPECT_EQ(t.Get16(reg::CenterPulse), -200);
    EXPECT_EQ(t[39], 0x38);
    EXPECT_EQ(t[40], 0xFF);
}

TEST(ServoTable, ServoByteOrderOfAWord) {
    EXPECT_EQ(ToServoOrder(1023, true), (std::array<std::uint8_t, 2>{0x03, 0xFF}));
    EXPECT_EQ(ToServoOrder(1023, false), (std::array<std::uint8_t, 2>{0xFF, 0x03}));
    const std::uint8_t big[2] = {0x03, 0xFF};
    EXPECT_EQ(FromServoOrder(big, true), 1023);
    // Reading with the wrong order gives 0xFF03, which is -253 as a signed word.
    EXPECT_EQ(FromServoOrder(big, false), -253);
}

TEST(ServoTable, ResetDefaultsFollowsThePulseSchemeAndKeepsIdentity) {
    ServoTable t;
    // The filler makes visible which bytes the reset writes: those it leaves alone still read
    // 0x5A.
    t.bytes.fill(0x5A);
    t[reg::FirmwareVersion] = 0;
    ResetDefaults(t);
    EXPECT_EQ(t.Get16(reg::MaxPulse), 2100);
    EXPECT_EQ(t.Get16(reg::MinPulse), 900);
    EXPECT_EQ(t.Get16(reg::CenterPulse), 1500);
    EXPECT_EQ(t.Get16(reg::Torque), 1023);
    EXPECT_EQ(t.Get16(reg::MinAngle), 211);
    EXPECT_EQ(t.Get16(reg::MaxAngle), 811);
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 512);
    EXPECT_EQ(t[4], 3);
    EXPECT_EQ(t[5], 20);
    EXPECT_EQ(t[reg::Ra], 10);
    for (int a : {0, 1, 3, 6, 7, 8, 14, 16, 28, 29, 44, 49, 50, 55, 56, 67})
        EXPECT_EQ(t[a], 0x5A) << "address " << a << " must keep its value";

    // The same table switches to the relative defaults once its version reads 0x15.
    t[reg::FirmwareVersion] = 0x15;
    ResetDefaults(t);
    EXPECT_EQ(t.Get16(reg::MaxPulse), 600);
    EXPECT_EQ(t.Get16(reg::MinPulse), 600);
    EXPECT_EQ(t.Get16(reg::CenterPulse), 0);
}

struct VersionCase {
    std::uint8_t version;
    PulseScheme scheme;
    GainLabelling labelling;
    int family;
    // The unary plus promotes the byte to int; without it the stream would print a character
    // instead of a number.
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << "version " << +c.version; }
};

class VersionRules : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionRules, DecideSchemeLabellingAndFamily) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(PulseSchemeFor(c.version), c.scheme);
    EXPECT_EQ(GainLabellingFor(c.version), c.labelling);
    EXPECT_EQ(VersionFamily(c.version), c.family);
}

using enum PulseScheme;
using enum GainLabelling;
// The versions sit on both sides of the changes: the scheme turns relative at 0x15, the labelling
// changes at 0x14, 0x20 and 0x22, and 0x50 upwards has family 0, meaning none.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionRules,
    ::testing::Values(VersionCase{0x00, Absolute, AccDcc, 1},
                      VersionCase{0x13, Absolute, AccDcc, 1}, VersionCase{0x14, Absolute, DI, 1},
                      VersionCase{0x15, Relative, DI, 1}, VersionCase{0x1F, Relative, DI, 1},
                      VersionCase{0x20, Relative, AccDcc, 2},
                      VersionCase{0x21, Relative, AccDcc, 2}, VersionCase{0x22, Relative, DI, 2},
                      VersionCase{0x3F, Relative, DI, 3}, VersionCase{0x4F, Relative, DI, 4},
                      VersionCase{0x50, Relative, DI, 0}, VersionCase{0xFF, Relative, DI, 0}));

TEST(ServoTable, DeadBandSplitsAndSums) {
    const std::pair<std::uint8_t, std::uint8_t> splits[] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}};
    for (int setting = 1; setting <= 5; ++setting) {
        EXPECT_EQ(SplitDeadBand(setting), splits[setting - 1]) << setting;
        const auto [a, b] = splits[setting - 1];
        EXPECT_EQ(DeadBandSetting(a, b), setting);
    }
    // The setting is the sum of both halves plus one, so 0 and 2 give 3, and splitting 3 again
    // gives 1 and 1. A round trip may therefore change the halves but not the setting.
    EXPECT_EQ(DeadBandSetting(0, 2), 3);
    EXPECT_EQ(SplitDeadBand(DeadBandSetting(0, 2)), (std::pair<std::uint8_t, std::uint8_t>{1, 1}));
}

}  // namespace
}  // namespace quandor
