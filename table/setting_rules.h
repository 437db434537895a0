#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/servo_table.h"

namespace quandor {

// The entries a change of the image leaves for the user, in order.
using LogEntries = std::vector<std::string>;

struct Range {
    int min;
    int max;
};

// What the program page's numeric edits take. The edits hold 1-byte fields
// except Punch.
constexpr Range kPunchRange{0, 511};
constexpr Range kByteEditRange{0, 255};

// The pulse end points as widths in microseconds, whatever the scheme that
// holds them: under the relative scheme the centre is kRelativeCentreWidth
// plus the offset, and the end points lie the distances above and below it.
struct PulseWidths {
    int min;
    int centre;
    int max;
    bool operator==(const PulseWidths&) const = default;
};
constexpr int kRelativeCentreWidth = 1500;
// By the scheme of the firmware version the image holds.
PulseWidths PulseWidthsOf(const ServoTable& table);

// Why a scheme cannot hold a set of widths: the first end point that falls
// outside its range.
struct PulseWidthsRefused {
    std::uint8_t address;  // MaxPulse, MinPulse or CenterPulse
    int value;             // what the field would have to hold
    Range range;           // what it can hold
};
// Stores the widths as the scheme of the image's firmware version holds
// them. When the scheme cannot, the image is unchanged and the reason comes
// back.
std::optional<PulseWidthsRefused> StorePulseWidths(ServoTable& table, PulseWidths widths);

// The range of the slider that edits a field under the pulse scheme of the
// given firmware version: 0..1023 for torque and angles, the scheme's range
// for the pulse end points. Nothing for a field no slider edits.
std::optional<Range> SliderRange(std::uint8_t address, std::uint8_t version);

// The range of the numeric edit that edits a field: Punch 0..511, the byte
// edits (P, ACC/D, DCC/I, RA, overload and reload times) 0..255. Nothing for
// a field no edit edits.
std::optional<Range> EditRange(std::uint8_t address);

// A field whose lowest value switches something off: the range of the
// control that edits it, and what its minimum switches off. A value below
// the range, held to it, would switch that off although nobody asked for it.
struct OffAtMinimum {
    Range range;
    const char* what;  // "the torque", "the overload protection"
};
// Torque (0 is no torque: a limp servo) and OverloadTime (0 disables the
// overload protection); nothing for any other field.
std::optional<OffAtMinimum> SwitchedOffAtMinimum(std::uint8_t address);

// The number an edit holds: its leading decimal digits, with a "-" allowed at
// the very first place. "12a" is 12; "", "-", " 5" and "+5" are 0.
int ParseLeadingInt(std::string_view text);

// "Limit:%d to %d" filled with the range.
std::string LimitEntry(Range range);

// Holds an edit's value to its range; when it had to, the limit entry goes
// to the log.
int HoldToEditRange(int value, Range range, LogEntries& log);

// What an edit stores into the image: Punch as a word, PGainA with PGainB
// following it, every other edit its one byte. The value must already be in
// the edit's range.
void StoreEdit(ServoTable& table, std::uint8_t address, int value);

// The slider operations with their couplings. Each stores the field (and the
// fields it drags along) into the image.
void ApplyTorque(ServoTable& table, int value);
// Under the absolute scheme the end points stay within 500..2500 and in the
// order Min <= Centre <= Max; under the relative scheme each is held to its
// own range.
void ApplyMaxPulse(ServoTable& table, int value);
void ApplyMinPulse(ServoTable& table, int value);
void ApplyCenterPulse(ServoTable& table, int value);
// The fail-safe angle stays within the angle limits; a limit moved past it
// drags it along.
void ApplyFailSafeAngle(ServoTable& table, int value);
void ApplyMaxAngle(ServoTable& table, int value);
void ApplyMinAngle(ServoTable& table, int value);

// What moving a field's slider to value does: the value held to the slider's
// range, then the field's Apply rule above. False, with the image unchanged,
// for a field no slider edits.
bool ApplySlider(ServoTable& table, std::uint8_t address, int value);

// The words the page shows for a setting: fail-safe and direction by value,
// resolution and operating mode by radio index.
std::span<const char* const> FailSafeWords();    // "OFF", "ON", "HOLD"
std::span<const char* const> DirectionWords();   // "CCW", "CW"
std::span<const char* const> ResolutionWords();  // "HIGH", "MIDDLE", "LOW"
std::span<const char* const> ModeWords();        // "SERVO", "ROBOT", "CYCLER", "CYCLEP"
// The place of word among words, letters compared without regard to case;
// -1 when it is none of them.
int WordIndex(std::string_view word, std::span<const char* const> words);

// The fail-safe mode that pressing its button moves to: OFF, ON, HOLD, OFF.
std::uint8_t NextFailSafe(std::uint8_t current);
const char* FailSafeCaption(std::uint8_t failSafe);    // "OFF", "ON", otherwise "HOLD"
const char* DirectionCaption(std::uint8_t direction);  // "CW" for non-zero, "CCW"

// Resolution radio index 0..2 ("HIGH", "MIDDLE", "LOW") of a stored value,
// -1 when no button stands for it; and the value an index stores.
int ResolutionIndex(std::uint8_t resolution);
std::uint8_t ResolutionForIndex(int index);

// The dead band settings the page's buttons show and its log names; button
// index i stands for setting i + 1.
constexpr Range kDeadBandSettings{1, 5};

// Dead band radio index 0..4 (settings 1..5) of the stored halves, -1 when
// their sum stands for none; ApplyDeadBand stores the split of an index and
// leaves the halves alone for any other value.
int DeadBandIndex(const ServoTable& table);
void ApplyDeadBand(ServoTable& table, int index);

// Operating mode radio index 0..3 of CycleMode, -1 when none stands for it.
int ModeIndex(const ServoTable& table);

}  // namespace quandor
