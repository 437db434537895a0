/*
 * Works out what a list of assignments does to a servo's angle limits, and reports what was really
 * sent. CrossedAngleLimits and OrderForApplying both take the final limits from LastOf and
 * LimitAfter, so the check and the order rest on the same numbers. PrintChanged compares the table
 * before with the one sent, using LastOf to tell a given field from one dragged along.
 */
#include "cli/settings_assignment.h"

#include <algorithm>
#include <cstdio>

#include "table/setting_rules.h"

namespace quandor::cli {

namespace {

// The last assignment of the field, which is the one that counts.
const Assignment* LastOf(const std::vector<Assignment>& assignments, std::uint8_t address) {
    const Assignment* last = nullptr;
    // Button and radio assignments are passed over: their value is an index, not the field's
    // contents.
    for (const Assignment& a : assignments)
        if (a.address == address && (a.control == Control::Slider || a.control == Control::Edit))
            last = &a;
    return last;
}

// An angle limit as the assignments leave it: held to its slider's range,
// which no firmware version changes.
int LimitAfter(const Assignment* asked, const ServoTable& servo, std::uint8_t address) {
    if (!asked) return servo.Get16(address);
    // The range is dereferenced unchecked, so address must have a slider; the callers pass only
    // MinAngle and MaxAngle.
    const Range range = *SliderRange(address, servo[reg::FirmwareVersion]);
    return std::clamp(asked->value, range.min, range.max);
}

int ValueOf(const ServoTable& table, const FieldRow& row) {
    return row.width == 2 ? table.Get16(row.address) : table[row.address];
}

}  // namespace

std::optional<std::string> CrossedAngleLimits(const std::vector<Assignment>& assignments,
                                              const ServoTable* servo) {
    const Assignment* min = LastOf(assignments, reg::MinAngle);
    const Assignment* max = LastOf(assignments, reg::MaxAngle);
    if (servo ? !min && !max : !min || !max) return std::nullopt;
    // Without a servo both limits were given, so the starting table only supplies the firmware
    // version for SliderRange.
    const ServoTable& table = servo ? *servo : StartingTable();
    const int minimum = LimitAfter(min, table, reg::MinAngle);
    const int maximum = LimitAfter(max, table, reg::MaxAngle);
    if (minimum <= maximum) return std::nullopt;
    char text[160];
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

std::vector<Assignment> OrderForApplying(std::vector<Assignment> assignments,
                                         const ServoTable& servo) {
    const int minimum = LimitAfter(LastOf(assignments, reg::MinAngle), servo, reg::MinAngle);
    // From 200..400 to 500..800, 500 is above 400, so MaxAngle goes first: 200..800, then
    // 500..800. To 50..100 the minimum goes first: 50..400, then 50..100.
    const std::uint8_t first = minimum > servo.Get16(reg::MaxAngle) ? reg::MaxAngle : reg::MinAngle;
    const auto rank = [first](const Assignment& a) {
        if (a.control != Control::Slider) return 2;
        if (a.address == first) return 0;
        return a.address == reg::MinAngle || a.address == reg::MaxAngle ? 1 : 2;
    };
    // The sort is stable, so a field given twice is still applied in the order given and its last
    // value wins.
    std::stable_sort(assignments.begin(), assignments.end(),
                     [&](const Assignment& a, const Assignment& b) { return rank(a) < rank(b); });
    return assignments;
}

void PrintChanged(const std::vector<Assignment>& assignments, const ServoTable& servo,
                  const ServoTable& sent) {
    for (const FieldRow& row : FieldRows()) {
        const int now = ValueOf(sent, row);
        if (const Assignment* a = LastOf(assignments, row.address)) {
            if (a->asked != now) std::printf("%s: asked %ld, sent %d\n", row.name, a->asked, now);
        } else if (ValueOf(servo, row) != now) {
            std::printf("%s: servo %d, sent %d\n", row.name, ValueOf(servo, row), now);
        }
    }
}

}  // namespace quandor::cli
