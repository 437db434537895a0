/*
 * Changes named settings on a servo from NAME=VALUE texts. ParseAssignment turns a text into an
 * Assignment; SetSettings then identifies the servo, reads its settings into an image, applies the
 * slider and edit values to it and sends the result. Refusals are decided after the read and
 * before any setting is sent, because they depend on the firmware version and the limits the servo
 * holds. The same image runs through all steps: values are applied to it first, and the SET groups
 * are sent from it.
 */
#include "ops/settings_set.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "common/parse_number.h"
#include "ops/immediate_writes.h"
#include "ops/set_groups.h"
#include "table/setting_rules.h"
#include "table/settings_fields.h"

namespace quandor {

namespace {

// The last assignment of the field, which is the one that counts.
const Assignment* LastOf(const std::vector<Assignment>& assignments, std::uint8_t address) {
    // Stays null when no slider or edit assignment names the field; the other controls are passed
    // over.
    const Assignment* last = nullptr;
    for (const Assignment& a : assignments)
        if (a.address == address && (a.control == Control::Slider || a.control == Control::Edit))
            last = &a;
    return last;
}

// An angle limit as the assignments leave it: held to its slider's range,
// which no firmware version changes.
int LimitAfter(const Assignment* asked, const ServoTable& servo, std::uint8_t address) {
    if (!asked) return servo.Get16(address);
    // Dereferenced untested: the callers pass only MinAngle and MaxAngle, which must have a slider
    // range under every version.
    const Range range = *SliderRange(address, servo[reg::FirmwareVersion]);
    return std::clamp(asked->value, range.min, range.max);
}

// A name that can be assigned, with the control that decides how its value is parsed, applied and
// sent.
struct Settable {
    const char* name;
    Control control;
    std::uint8_t address;
};

// An Edit row needs a range from EditRange, and Slider and Edit rows alike need a group from
// GroupOf, because SetSettings dereferences both without a test. PGainB has no row, so it cannot
// be assigned and only goes out with its group.
constexpr Settable kSettable[] = {
    {"Torque", Control::Slider, reg::Torque},
    {"MinAngle", Control::Slider, reg::MinAngle},
    {"MaxAngle", Control::Slider, reg::MaxAngle},
    {"FailSafeAngle", Control::Slider, reg::FailSafeAngle},
    {"MaxPulse", Control::Slider, reg::MaxPulse},
    {"MinPulse", Control::Slider, reg::MinPulse},
    {"CenterPulse", Control::Slider, reg::CenterPulse},
    {"Punch", Control::Edit, reg::Punch},
    {"PGainA", Control::Edit, reg::PGainA},
    {"AccOrD", Control::Edit, reg::AccOrD},
    {"DccOrI", Control::Edit, reg::DccOrI},
    {"Ra", Control::Edit, reg::Ra},
    {"OverloadTime", Control::Edit, reg::OverloadTime},
    {"ReloadTime", Control::Edit, reg::ReloadTime},
    {"FailSafe", Control::FailSafe, reg::FailSafe},
    {"Direction", Control::Direction, reg::Direction},
    {"Resolution", Control::Resolution, reg::Resolution},
    {"DeadBand", Control::DeadBand, reg::DeadBandA},
};

// "OFF, ON or HOLD"
std::string Choices(std::span<const char* const> words) {
    std::string text;
    // Two words are joined by "or" alone, and a single word stands by itself.
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
    return text;
}

// Parses NAME=VALUE; a message on failure.
std::optional<Assignment> ParseAssignmentIn(const std::string& text, std::string& problem) {
    // Split at the first '=', so a second one belongs to the value: "Torque=1=2" has the value
    // "1=2" and fails as a number.
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        problem = "'" + text + "' is not NAME=VALUE";
        return std::nullopt;
    }
    const std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    const Settable* settable = nullptr;
    for (const Settable& s : kSettable)
        if (name == s.name) settable = &s;
    if (!settable) {
        // A known setting that has no row above gets its own message, apart from a misspelt name.
        problem = SettingByName(name) ? name + " cannot be changed from the program page"
                                      : "'" + name + "' is not a setting";
        return std::nullopt;
    }
    Assignment a{name, settable->control, settable->address, 0, 0};
    std::optional<int> word;
    // A match sets word; otherwise word stays empty and problem says which words are accepted. The
    // test after the switch turns an empty word into a failure for every control.
    auto pick = [&](std::span<const char* const> words) {
        if (const int index = WordIndex(value, words); index >= 0) {
            word = index;
            return;
        }
        problem = name + " takes " + Choices(words) + ", not '" + value + "'";
    };
    const Range deadBand = kDeadBandSettings;
    switch (a.control) {
        case Control::FailSafe:
            pick(FailSafeWords());
            break;
        case Control::Direction:
            pick(DirectionWords());
            break;
        case Control::Resolution:
            pick(ResolutionWords());
            break;
        default: {
            // Numbers are treated in three ways: a dead band outside its range is refused, a value
            // below a minimum that means off is refused, and any other number passes here to be
            // held to its range when it is applied.
            const std::optional<long> n = ParseNumber(value);
            if (!n) {
                problem = name + ": '" + value + "' is not a number";
            } else if (a.control == Control::DeadBand && (*n < deadBand.min || *n > deadBand.max)) {
                problem = name + " takes the setting " + std::to_string(deadBand.min) + ".." +
                          std::to_string(deadBand.max) + " that the page's buttons show, not " +
                          value;
            } else if (a.control == Control::DeadBand) {
                word = static_cast<int>(*n - deadBand.min);  // the button's index
            } else if (const auto off = SwitchedOffAtMinimum(a.address);
                       off && *n < off->range.min) {
                // Held to its range it would switch something off that
                // nobody asked to switch off: a typo must not make a limp
                // or unprotected servo.
                problem = name + "=" + value + " is below its range " +
                          std::to_string(off->range.min) + ".." + std::to_string(off->range.max) +
                          ": held to " + std::to_string(off->range.min) + " it would switch " +
                          off->what + " off";
            } else {
                // The number as typed is kept for messages and for the report of changes: 200000
                // stays 200000 in asked, while value becomes 100000.
                a.asked = *n;
                // Every range is far inside this, so the clamp changes no outcome.
                word = static_cast<int>(std::clamp(*n, -100000L, 100000L));
            }
        }
    }
    if (!word) return std::nullopt;
    a.value = *word;
    return a;
}

// What goes to the servo: an immediate write or a SET group.
struct Send {
    // For a SET group the value is not used, as the group is sent from the image.
    Control control;
    std::optional<SetGroup> group;
    int value;
    // Fields of one SET group go out together, whichever control edits them.
    bool operator==(const Send& o) const {
        // Torque (a slider) and Punch (an edit) are equal here, both being in Power; FailSafe
        // equals only another FailSafe. The values are not compared.
        return group || o.group ? group == o.group : control == o.control;
    }
};

}  // namespace

std::optional<Assignment> ParseAssignment(const std::string& text, std::string& problem) {
    return ParseAssignmentIn(text, problem);
}

// Returns a message when the assignments would leave MinAngle above MaxAngle; equal limits pass.
// Without a servo both limits must be assigned for a verdict. With one, a single assigned limit is
// enough and the other is the servo's: MinAngle=50 against a held MaxAngle of 40 is reported.
std::optional<std::string> CrossedAngleLimits(const std::vector<Assignment>& assignments,
                                              const ServoTable* servo) {
    const Assignment* min = LastOf(assignments, reg::MinAngle);
    const Assignment* max = LastOf(assignments, reg::MaxAngle);
    if (servo ? !min && !max : !min || !max) return std::nullopt;
    // Without a servo both limits are assigned, so the starting image only supplies the version
    // for the range lookup.
    const ServoTable& table = servo ? *servo : StartingTable();
    const int minimum = LimitAfter(min, table, reg::MinAngle);
    const int maximum = LimitAfter(max, table, reg::MaxAngle);
    if (minimum <= maximum) return std::nullopt;
    char text[160];
    // Assigned limits are quoted as typed, although the test above compared them after they were
    // held to their ranges.
    if (min && max)
        std::snprintf(text, sizeof text, "MinAngle=%ld is above MaxAngle=%ld", min->asked,
                      max->asked);
    else if (min)
        std::snprintf(text, sizeof text, "MinAngle=%ld is above the servo's MaxAngle %d",
                      min->asked, maximum);
    else
        std::snprintf(text, sizeof text, "MaxAngle=%ld is below the servo's MinAngle %d",
                      max->asked, minimum);
    return std::string(text);
}

// Puts the angle limits ahead of all other assignments, in the order that keeps the minimum from
// passing the maximum between the two steps. That holds for one assignment per limit, when neither
// the servo's limits nor the final ones are crossed.
std::vector<Assignment> OrderForApplying(std::vector<Assignment> assignments,
                                         const ServoTable& servo) {
    const int minimum = LimitAfter(LastOf(assignments, reg::MinAngle), servo, reg::MinAngle);
    // With 10..40 on the servo and 50..90 asked for, 50 is above 40, so MaxAngle goes first:
    // 10..90, then 50..90. With 0..5 asked for, MinAngle goes first: 0..40, then 0..5.
    const std::uint8_t first = minimum > servo.Get16(reg::MaxAngle) ? reg::MaxAngle : reg::MinAngle;
    const auto rank = [first](const Assignment& a) {
        if (a.control != Control::Slider) return 2;
        if (a.address == first) return 0;
        return a.address == reg::MinAngle || a.address == reg::MaxAngle ? 1 : 2;
    };
    // The sort must be stable: repeated assignments of a field keep their order, so the last one
    // still wins, as LastOf assumes.
    std::stable_sort(assignments.begin(), assignments.end(),
                     [&](const Assignment& a, const Assignment& b) { return rank(a) < rank(b); });
    return assignments;
}

// Lists the fields that end up other than the user would expect: an assigned field when it differs
// from the number typed, and an unassigned one when it differs from what the servo held.
std::vector<SettingChange> ChangedByRules(const std::vector<Assignment>& assignments,
                                          const ServoTable& servo, const ServoTable& sent) {
    std::vector<SettingChange> changes;
    for (const FieldRow& row : FieldRows()) {
        const int now = FieldValue(sent, row);
        // FailSafe, Direction, Resolution and DeadBand assignments are not found by LastOf, so
        // those fields are compared with the servo's value.
        if (const Assignment* a = LastOf(assignments, row.address)) {
            if (a->asked != now) changes.push_back({row.name, true, a->asked, now});
        } else if (FieldValue(servo, row) != now) {
            changes.push_back({row.name, false, FieldValue(servo, row), now});
        }
    }
    return changes;
}

SetSettingsResult SetSettings(CServoUsb& link, const std::vector<Assignment>& assignments) {
    using Stage = SetSettingsResult::Stage;
    SetSettingsResult r;
    ServoTable table = StartingTable();
    r.identify = IdentifyServo(link, table, IdentifyMode::Program);
    if (r.identify.result != IdentifyResult::Ok) {
        r.stage = Stage::Identify;
        // Both images are set before each return, so the caller always finds the table as far as
        // it was filled.
        r.servo = r.sent = table;
        return r;
    }
    r.read = ReadSettings(link, table);
    // From here servo stays as it was read; sent is taken again once the values are applied.
    r.servo = r.sent = table;
    if (!r.read.status.Ok()) {
        r.stage = Stage::Read;
        return r;
    }

    const std::uint8_t version = table[reg::FirmwareVersion];
    for (const Assignment& a : assignments) {
        // This can only be refused here, as parsing does not know the version. The gains SET still
        // sends both fields, from the image.
        if ((a.address == reg::DccOrI || a.address == reg::Ra) &&
            GainLabellingFor(version) == GainLabelling::DI) {
            char text[120];
            std::snprintf(text, sizeof text, "%s cannot be changed on firmware 0x%02X (D/I gains)",
                          a.name.c_str(), version);
            r.stage = Stage::Refused;
            r.refusal = text;
            return r;
        }
    }
    // Given the table as read, this also catches a single assigned limit that crosses the one the
    // servo holds.
    if (const auto crossed = CrossedAngleLimits(assignments, &table)) {
        r.stage = Stage::Refused;
        r.refusal = *crossed;
        return r;
    }

    // The sorted order is for applying only; sending below follows the order given. The four
    // controls that are neither slider nor edit match no branch, since their values go out with
    // their own writes.
    for (const Assignment& a : OrderForApplying(assignments, table)) {
        if (a.control == Control::Slider)
            ApplySlider(table, a.address, a.value);
        else if (a.control == Control::Edit)
            StoreEdit(table, a.address,
                      HoldToEditRange(a.value, *EditRange(a.address), r.applyLog));
    }
    r.sent = table;
    // Worked out before the sends, so it shows what applying the values did and nothing that an
    // immediate write changes.
    r.changes = ChangedByRules(assignments, r.servo, table);

    // Sent in the order given, each SET group once.
    std::vector<Send> sends;
    for (const Assignment& a : assignments) {
        // Torque, FailSafe and Punch in that order make two sends: Power at Torque's place, then
        // FailSafe. Punch joins the first.
        Send send{a.control, GroupOf(a.address), a.value};
        // Leaves a group only on slider and edit sends, which are the ones that reach the default
        // case below.
        if (a.control != Control::Slider && a.control != Control::Edit) send.group.reset();
        const auto same = std::find(sends.begin(), sends.end(), send);
        if (same == sends.end())
            sends.push_back(send);
        else
            same->value = send.value;  // the last value given is the one sent
    }

    for (const Send& s : sends) {
        OpResult result;
        switch (s.control) {
            case Control::FailSafe:
                result = WriteFailSafe(link, table, static_cast<std::uint8_t>(s.value));
                break;
            case Control::Direction:
                result = WriteDirection(link, table, static_cast<std::uint8_t>(s.value));
                break;
            case Control::Resolution:
                result = WriteResolution(link, table, s.value);
                break;
            case Control::DeadBand:
                result = WriteDeadBand(link, table, s.value);
                break;
            default:
                // Dereferenced untested: every slider and edit row of kSettable has an address
                // that GroupOf knows.
                result = SendGroup(link, table, *s.group);
        }
        // Taken before result is moved from. A failed result is stored as well, so it is the last
        // entry of sends.
        const bool ok = result.status.Ok();
        r.sends.push_back(std::move(result));
        if (!ok) {
            r.stage = Stage::Send;
            return r;
        }
    }
    // The immediate writes were handed the table too, so the image is taken once more after the
    // last send.
    r.sent = table;
    return r;
}

}  // namespace quandor
