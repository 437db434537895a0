#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/op_result.h"
#include "ops/settings_transfer.h"
#include "table/servo_table.h"

namespace quandor {

// Changing settings by name as the program page's controls would: each held
// to its control's range, coupled as the page couples them, and sent by its
// own write or its SET group.

// How the page changes a setting, and so how it is sent.
enum class Control {
    Slider,      // held to the slider's range, then coupled
    Edit,        // range check with its limit entry
    FailSafe,    // the button, sent at once
    Direction,   // the button, sent at once
    Resolution,  // radio index, sent at once
    DeadBand,    // radio index, sent at once
};

// One NAME=VALUE.
struct Assignment {
    std::string name;
    Control control;
    std::uint8_t address;  // the field (for the radio groups, their first field)
    int value;             // a number held to +-100000, a word's or a button's index
    long asked = 0;        // the number as given, for what the report says was asked
};

// Parses NAME=VALUE: Torque, MinAngle, ... as numbers; FailSafe=OFF|ON|HOLD,
// Direction=CW|CCW, Resolution=HIGH|MIDDLE|LOW and DeadBand=1..5 (the setting
// the page's buttons show). Nothing, with the message in problem, for a name
// that is no setting or one the page cannot change, a value that is none of
// the words or no number, or a Torque or OverloadTime below its range (held
// to 0 it would switch the torque or the overload protection off).
std::optional<Assignment> ParseAssignment(const std::string& text, std::string& problem);

// The angle limits the assignments would leave the servo with (each held to
// its slider's range, the servo's own where none is given) when the minimum
// ends above the maximum: a message naming both values. Nothing otherwise,
// and nothing without the servo's settings unless both limits are given.
std::optional<std::string> CrossedAngleLimits(const std::vector<Assignment>& assignments,
                                              const ServoTable* servo);

// The order to apply the assignments in: the angle limits first, the one
// that moves past the other limit's present value before the other, so that
// no step crosses them and drags the fail-safe angle out of the new limits,
// and a fail-safe angle given with them is held to the new limits, not the
// old. Everything else keeps its order.
std::vector<Assignment> OrderForApplying(std::vector<Assignment> assignments,
                                         const ServoTable& servo);

// A field that the page's rules made differ from what was given ("Torque:
// asked 5000, sent 1023") or, for a field another one dragged along, from
// what the servo held ("FailSafeAngle: servo 512, sent 700").
struct SettingChange {
    const char* name;
    bool asked;  // from is the value given; otherwise the servo's
    long from;
    int sent;
};
std::vector<SettingChange> ChangedByRules(const std::vector<Assignment>& assignments,
                                          const ServoTable& servo, const ServoTable& sent);

struct [[nodiscard]] SetSettingsResult {
    enum class Stage {
        Done,
        Identify,  // no servo, or firmware too old: see identify
        Read,      // reading the settings failed: see read
        Refused,   // the assignments do not fit this servo: see refusal; nothing was written
        Send,      // a write failed: the last of sends
    };
    Stage stage = Stage::Done;
    Identification identify;
    ReadSettingsResult read;
    std::string refusal;
    ServoTable servo;  // the settings as read
    ServoTable sent;   // after the page's rules
    LogEntries applyLog;
    std::vector<SettingChange> changes;
    std::vector<OpResult> sends;  // one per write, in order; a failed one ends the list
};

// Identifies the servo for the program page, reads its settings, refuses
// gains that its firmware's labelling does not use and angle limits that
// would cross, applies the assignments as the page's controls do and sends
// each by its own write or its SET group (fields of one group once, with the
// last value given), in the order given, stopping at the first that fails.
SetSettingsResult SetSettings(CServoUsb& link, const std::vector<Assignment>& assignments);

}  // namespace quandor
