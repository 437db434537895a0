#include "table/show_table.h"

namespace quandor {

void NormaliseEndPoints(ServoTable& table) {
    ApplyMinAngle(table, table.Get16(reg::MinAngle));
    ApplyMaxAngle(table, table.Get16(reg::MaxAngle));
    ApplyFailSafeAngle(table, table.Get16(reg::FailSafeAngle));
    if (PulseSchemeFor(table[reg::FirmwareVersion]) == PulseScheme::Absolute) {
        // Min before Max before Centre: each end point is held against the
        // centre as it stands, then the centre between the two.
        ApplyMinPulse(table, table.Get16(reg::MinPulse));
        ApplyMaxPulse(table, table.Get16(reg::MaxPulse));
        ApplyCenterPulse(table, table.Get16(reg::CenterPulse));
    } else {
        ApplyMaxPulse(table, table.Get16(reg::MaxPulse));
        ApplyMinPulse(table, table.Get16(reg::MinPulse));
        ApplyCenterPulse(table, table.Get16(reg::CenterPulse));
    }
}

LogEntries NormaliseForShow(ServoTable& table) {
    LogEntries log;
    StoreEdit(table, reg::Punch, HoldToEditRange(table.Get16(reg::Punch), kPunchRange, log));
    NormaliseEndPoints(table);
    ApplyDeadBand(table, DeadBandIndex(table));

    // The byte edits cannot hold more than their range, but refreshing the
    // P edit makes PGainB follow PGainA.
    StoreEdit(table, reg::PGainA, table[reg::PGainA]);
    return log;
}

}  // namespace quandor
