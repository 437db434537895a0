/*
 * Sends the field groups of the program page and words the log for them. SendGroup writes a
 * group's fields from the image in a fixed order and adds the log entries only when the whole
 * sequence succeeded. The image is only read, so the values must already be in it. GroupOf and the
 * address lists in SendGroup state the same membership twice and have to be changed together.
 */
#include "ops/set_groups.h"

#include <cstdio>
#include <string>

#include "ops/write_sequence.h"

namespace quandor {

namespace {

// The format must hold exactly one %d. Text past 63 characters would be cut; the longest format
// here needs 35 besides its number.
std::string Entry(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

LogEntries PowerEntries(const ServoTable& t) {
    return {Entry("Torque:%d Set", t.Get16(reg::Torque)),
            Entry("Punch:%d Set", t.Get16(reg::Punch))};
}

LogEntries EpaEntries(const ServoTable& t) {
    // Under the relative scheme MinPulse is logged as the distance it holds.
    return {Entry("MAX Pulse:%d Set", t.Get16(reg::MaxPulse)),
            Entry("MIN Pulse:%d Set", t.Get16(reg::MinPulse)),
            Entry("CEN Pulse:%d Set", t.Get16(reg::CenterPulse)),
            Entry("MAX Angle:%d Set", t.Get16(reg::MaxAngle)),
            Entry("MIN Angle:%d Set", t.Get16(reg::MinAngle)),
            Entry("FS Angle:%d Set", t.Get16(reg::FailSafeAngle))};
}

// Logs fewer fields than are sent: PGainB is never named, and under the D/I labelling DccOrI and
// Ra are left out too.
LogEntries GainEntries(const ServoTable& t) {
    if (GainLabellingFor(t[reg::FirmwareVersion]) == GainLabelling::DI)
        return {Entry("P:%d Set", t[reg::PGainA]), Entry("D:%d Set", t[reg::AccOrD])};
    return {Entry("P:%d Set", t[reg::PGainA]), Entry("ACC:%d Set", t[reg::AccOrD]),
            Entry("DCC:%d Set", t[reg::DccOrI]), Entry("RA:%d Set", t[reg::Ra])};
}

LogEntries OverloadEntries(const ServoTable& t) {
    // Time 0 is logged as disabled and the reload time is not mentioned, though SendGroup writes
    // both fields in either case.
    if (t[reg::OverloadTime] == 0) return {"Overload disable"};
    // One entry of three lines.
    return {Entry("Overload Enable Set\r\nOverloadT:%d Set", t[reg::OverloadTime]) +
            Entry("\r\nReloadT:%d Set", t[reg::ReloadTime])};
}

}  // namespace

// Gives nullopt for a field that no SET button sends, so callers must test the result or pass only
// addresses listed here.
std::optional<SetGroup> GroupOf(std::uint8_t address) {
    switch (address) {
        case reg::Torque:
        case reg::Punch:
            return SetGroup::Power;
        case reg::MaxPulse:
        case reg::MinPulse:
        case reg::CenterPulse:
        case reg::MinAngle:
        case reg::MaxAngle:
        case reg::FailSafeAngle:
            return SetGroup::Epa;
        case reg::PGainA:
        case reg::PGainB:
        case reg::AccOrD:
        case reg::DccOrI:
        case reg::Ra:
            return SetGroup::Gains;
        case reg::OverloadTime:
        case reg::ReloadTime:
            return SetGroup::Overload;
        default:
            return std::nullopt;
    }
}

OpResult SendGroup(CServoUsb& link, const ServoTable& table, SetGroup group) {
    OpResult result;
    switch (group) {
        case SetGroup::Power:
            result = WriteSequence(link, table, {reg::Torque, reg::Punch});
            // On a failure the log stays empty, even though fields earlier in the list may already
            // have reached the servo.
            if (result.status.Ok()) result.log = PowerEntries(table);
            break;
        case SetGroup::Epa:
            // The fields are written in this order; the log has its own, with MaxAngle ahead of
            // MinAngle.
            result = WriteSequence(link, table,
                                   {reg::MaxPulse, reg::MinPulse, reg::CenterPulse, reg::MinAngle,
                                    reg::MaxAngle, reg::FailSafeAngle});
            if (result.status.Ok()) result.log = EpaEntries(table);
            break;
        case SetGroup::Gains:
            result = WriteSequence(link, table,
                                   {reg::PGainA, reg::PGainB, reg::AccOrD, reg::DccOrI, reg::Ra});
            if (result.status.Ok()) result.log = GainEntries(table);
            break;
        case SetGroup::Overload:
            result = WriteSequence(link, table, {reg::OverloadTime, reg::ReloadTime});
            if (result.status.Ok()) result.log = OverloadEntries(table);
            break;
    }
    return result;
}

}  // namespace quandor
