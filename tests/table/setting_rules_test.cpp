/*
 * These tests cover the rules that stand between a value entered on the page and the servo table.
 * Text is parsed and held to a range, then stored by functions that also move or limit the fields
 * coupled to it. NormaliseForShow applies such rules to a whole table whose values came from
 * elsewhere. The pulse rules depend on the table's firmware version, so the tests build their
 * tables through WithVersion.
 */
#include "table/setting_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "table/show_table.h"

namespace quandor {
namespace {

// A leading minus is accepted, but a leading space or plus ends the parse at 0, as does text
// without digits. Overlong input stops at 100000 instead of overflowing, which is still far above
// the edit ranges tested here, so a later clamp takes hold.
TEST(ParseLeadingInt, TakesTheLeadingDigitsOnly) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"511", 511}, {"12a", 12}, {"-5", -5}, {"", 0},    {"-", 0},
        {" 5", 0},    {"+5", 0},   {"5-3", 5}, {"007", 7}, {"99999999999999999999", 100000}};
    for (const auto& c : cases) EXPECT_EQ(ParseLeadingInt(c.text), c.value) << '"' << c.text << '"';
}

// The limits themselves count as inside: 511 and 0 pass without an entry, leaving two entries for
// four calls, in call order.
TEST(HoldToEditRange, LogsTheLimitOnlyWhenItClamps) {
    LogEntries log;
    EXPECT_EQ(HoldToEditRange(600, kPunchRange, log), 511);
    EXPECT_EQ(HoldToEditRange(-5, kByteEditRange, log), 0);
    EXPECT_EQ(HoldToEditRange(511, kPunchRange, log), 511);
    EXPECT_EQ(HoldToEditRange(0, kByteEditRange, log), 0);
    EXPECT_EQ(log, (LogEntries{"Limit:0 to 511", "Limit:0 to 255"}));
}

TEST(StoreEdit, PGainBFollowsPGainA) {
    ServoTable t;
    // A differing start value proves that storing PGainA overwrites PGainB, even with 0.
    t[reg::PGainB] = 7;
    StoreEdit(t, reg::PGainA, 0);
    EXPECT_EQ(t[reg::PGainA], 0);
    EXPECT_EQ(t[reg::PGainB], 0);
    StoreEdit(t, reg::Punch, 511);
    // 511 is 0x01FF, so this holds only if the edit writes both bytes of the word.
    EXPECT_EQ(t.Get16(reg::Punch), 511);
}

// The version is written first because ResetDefaults reads it to choose the pulse scheme.
ServoTable WithVersion(std::uint8_t version) {
    ServoTable t;
    t[reg::FirmwareVersion] = version;
    ResetDefaults(t);
    return t;
}

// The order here is max, min, centre, whereas PulseWidths lists min, centre, max. Keep this in
// mind when adding rows that use both.
struct EndPoints {
    int max, min, centre;
    bool operator==(const EndPoints&) const = default;
};
EndPoints Pulses(const ServoTable& t) {
    return {t.Get16(reg::MaxPulse), t.Get16(reg::MinPulse), t.Get16(reg::CenterPulse)};
}

// The value being set stops at its neighbour and the neighbour stays put. The steps build on one
// another: MaxPulse rests at 1500 after the first, which is why the centre cannot rise to 2400 in
// the second.
TEST(PulseCouplings, AbsoluteSchemeKeepsTheOrder) {
    ServoTable t = WithVersion(0x14);  // 2100, 900, 1500
    ApplyMaxPulse(t, 1200);
    EXPECT_EQ(Pulses(t), (EndPoints{1500, 900, 1500})) << "MaxP held at the centre";
    ApplyCenterPulse(t, 2400);
    EXPECT_EQ(Pulses(t), (EndPoints{1500, 900, 1500})) << "CENP stops at MaxP";
    ApplyMinPulse(t, 1600);
    EXPECT_EQ(Pulses(t), (EndPoints{1500, 1500, 1500}));
    // Nothing lies above MaxPulse, so only the scheme's own ceiling of 2500 stops it.
    ApplyMaxPulse(t, 3000);
    EXPECT_EQ(Pulses(t).max, 2500);
}

// Here the end points are distances from the centre, so no order between them applies: 100 rises
// to 300, 1000 drops to 900 and -300 stops at -200.
TEST(PulseCouplings, RelativeSchemeClampsEachOnItsOwn) {
    ServoTable t = WithVersion(0x15);  // 600, 600, 0
    ApplyMaxPulse(t, 100);
    ApplyMinPulse(t, 1000);
    ApplyCenterPulse(t, -300);
    EXPECT_EQ(Pulses(t), (EndPoints{300, 900, -200}));
}

TEST(PulseWidths, CarryOverBetweenTheSchemesAtTheEdgesOfTheirRanges) {
    // Under the relative scheme the centre is stored as its offset from 1500 and the ends as
    // distances from the centre: 1000, 1700, 2600 becomes centre 200, min 700 and max 900. A max
    // of 2401 around 1500 would need 901 and is refused. The absolute scheme stores the widths as
    // they are, from 500 to 2500.
    const struct {
        std::uint8_t version;  // the scheme the widths are stored in
        PulseWidths widths;
        EndPoints stored;  // MaxPulse, MinPulse, CenterPulse; unchanged when refused
        int refused;       // the end point that cannot be held, or 0
    } cases[] = {
        {0x15, {900, 1500, 2100}, {600, 600, 0}, 0},
        {0x15, {1000, 1700, 2600}, {900, 700, 200}, 0},  // the relative scheme's edges
        {0x15, {1100, 1400, 1700}, {300, 300, -100}, 0},
        {0x15, {900, 1500, 2401}, {600, 600, 0}, reg::MaxPulse},
        {0x15, {1201, 1500, 2100}, {600, 600, 0}, reg::MinPulse},
        {0x15, {599, 1500, 2100}, {600, 600, 0}, reg::MinPulse},
        {0x15, {1300, 1750, 2100}, {600, 600, 0}, reg::CenterPulse},
        {0x14, {1200, 1600, 2300}, {2300, 1200, 1600}, 0},
        {0x14, {500, 500, 2500}, {2500, 500, 500}, 0},
        {0x14, {400, 1500, 2100}, {2100, 900, 1500}, reg::MinPulse},
        {0x14, {900, 1500, 2600}, {2100, 900, 1500}, reg::MaxPulse},
    };
    for (const auto& c : cases) {
        ServoTable t = WithVersion(c.version);
        const auto refused = StorePulseWidths(t, c.widths);
        EXPECT_EQ(refused ? refused->address : 0, c.refused)
            << int{c.version} << " " << c.widths.min << ".." << c.widths.max;
        // A refusal must leave all three fields at their defaults, including those that would have
        // fitted.
        EXPECT_EQ(Pulses(t), c.stored) << int{c.version} << " " << c.widths.max;
        if (!refused) {
            EXPECT_EQ(PulseWidthsOf(t), c.widths) << "read back as widths";
        }
    }
}

// A limit moves the fail-safe angle only when it passes it, and moving the limit back does not
// undo that. Setting the angle directly stops at the limit, so 1000 ends at 400.
TEST(AngleCouplings, TheLimitsDragTheFailSafeAngle) {
    ServoTable t = WithVersion(0x14);  // MinA 211, MaxA 811, FS 512
    ApplyMinAngle(t, 600);
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 600);
    ApplyMinAngle(t, 100);
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 600) << "dragging back leaves FS where it was";
    ApplyMaxAngle(t, 400);
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 400);
    ApplyFailSafeAngle(t, 1000);
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 400);
    // Limits out of order: the fail-safe angle ends at MaxAngle.
    ApplyMinAngle(t, 700);
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 400);
}

// The slider's range comes first, then the field's own rule with its couplings. A field without a
// slider returns false and leaves the whole table as it was.
TEST(ApplySlider, HoldsToTheSliderThenAppliesTheFieldsRule) {
    ServoTable t = WithVersion(0x15);  // relative: centre -200..200
    EXPECT_TRUE(ApplySlider(t, reg::Torque, 2000));
    EXPECT_EQ(t.Get16(reg::Torque), 1023);
    EXPECT_TRUE(ApplySlider(t, reg::CenterPulse, -500));
    EXPECT_EQ(t.Get16(reg::CenterPulse), -200);
    EXPECT_TRUE(ApplySlider(t, reg::MinAngle, 700));
    EXPECT_EQ(t.Get16(reg::FailSafeAngle), 700) << "the coupling comes along";

    const ServoTable before = t;
    EXPECT_FALSE(ApplySlider(t, reg::Punch, 5)) << "Punch has an edit, not a slider";
    EXPECT_TRUE(std::equal(before.data(), before.data() + kTableSize, t.data()));
}

TEST(EditsAndWords, AreThePagesOwn) {
    EXPECT_EQ(EditRange(reg::Punch)->max, 511);
    EXPECT_EQ(EditRange(reg::Ra)->max, 255);
    EXPECT_FALSE(EditRange(reg::Torque)) << "a slider";
    EXPECT_EQ(WordIndex("middle", ResolutionWords()), 1);
    EXPECT_EQ(WordIndex("CW", DirectionWords()), 1);
    // The whole word has to match; a near miss gives -1 rather than the closest entry.
    EXPECT_EQ(WordIndex("HOLDS", FailSafeWords()), -1);
    EXPECT_STREQ(ModeWords()[3], "CYCLEP");
}

TEST(RadioIndexes, FollowTheStoredValues) {
    const int resolution[][2] = {{0, -1}, {1, -1}, {2, 0}, {3, 0},  {4, 1},
                                 {5, 1},  {6, 2},  {7, 2}, {8, -1}, {255, -1}};
    for (const auto& [value, index] : resolution)
        EXPECT_EQ(ResolutionIndex(static_cast<std::uint8_t>(value)), index) << value;
    // Two stored values share one button, 2 and 3 the first for example, and going back from the
    // button gives the even one.
    EXPECT_EQ(ResolutionForIndex(0), 2);
    EXPECT_EQ(ResolutionForIndex(2), 6);

    ServoTable t;
    t[reg::CycleMode] = 4;
    EXPECT_EQ(ModeIndex(t), -1);
    EXPECT_STREQ(FailSafeCaption(7), "HOLD");
    // The value 7 still gets a caption, and stepping on from it starts again at 0.
    EXPECT_EQ(NextFailSafe(7), 0);
}

TEST(NormaliseForShow, ClampsPunchAndResplitsTheDeadBand) {
    ServoTable t = WithVersion(0x14);
    t.Set16(reg::Punch, 1000);
    t[reg::DeadBandA] = 0;
    t[reg::DeadBandB] = 2;
    t[reg::PGainA] = 80;
    EXPECT_EQ(NormaliseForShow(t), LogEntries{"Limit:0 to 511"});
    EXPECT_EQ(t.Get16(reg::Punch), 511);
    EXPECT_EQ(t[reg::DeadBandA], 1);
    EXPECT_EQ(t[reg::DeadBandB], 1);
    EXPECT_EQ(t[reg::PGainB], 80);

    // Negative values are clamped to 0 and logged with the same line. The halves 3 and 2 sum to 5,
    // which is setting 6, beyond the five that can be split, so they are not rewritten.
    t.Set16(reg::Punch, -3);
    t[reg::DeadBandA] = 3;
    t[reg::DeadBandB] = 2;
    EXPECT_EQ(NormaliseForShow(t), LogEntries{"Limit:0 to 511"});
    EXPECT_EQ(t.Get16(reg::Punch), 0);
    EXPECT_EQ(t[reg::DeadBandA], 3) << "a sum above 4 selects no button and stays";
}

TEST(NormaliseForShow, HoldsEndPointsToTheConnectedServosScheme) {
    // In the second row the centre rises from 0 to 500 and MinPulse, which may not exceed it,
    // drops from 600 to 500. In the third the centre stays and both ends come to it.
    const struct {
        const char* what;
        std::uint8_t version;
        EndPoints in, out;
    } cases[] = {
        {"absolute values under the relative scheme", 0x15, {2100, 900, 1500}, {900, 900, 200}},
        {"relative values under the absolute scheme", 0x14, {600, 600, 0}, {600, 500, 500}},
        {"absolute, out of order", 0x14, {1000, 2000, 1500}, {1500, 1500, 1500}},
        {"absolute, in order", 0x14, {2100, 900, 1500}, {2100, 900, 1500}},
    };
    for (const auto& c : cases) {
        ServoTable t = WithVersion(c.version);
        // Plain word writes bypass the Apply functions, which would already have held these values
        // to the scheme.
        t.Set16(reg::MaxPulse, static_cast<std::int16_t>(c.in.max));
        t.Set16(reg::MinPulse, static_cast<std::int16_t>(c.in.min));
        t.Set16(reg::CenterPulse, static_cast<std::int16_t>(c.in.centre));
        NormaliseForShow(t);
        EXPECT_EQ(Pulses(t), c.out) << c.what;
    }
}

}  // namespace
}  // namespace quandor
