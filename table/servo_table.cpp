/*
 * Holds the control table's field list and default values as data, along with the image's word
 * access and the rules that depend on the firmware version. The file code finds its words through
 * FindField, while SwapWords walks the same rows. ResetDefaults writes the fixed defaults and then
 * picks the pulse end points from the version byte already in the image, so that byte has to be
 * set first. The remaining functions are pure conversions that touch no table.
 */
#include "table/servo_table.h"

#include <algorithm>
#include <cstring>

namespace quandor {

namespace {

// Each row stands at the field's lowest address. The width decides whether the file code treats
// two bytes as one word, and the last column whether SwapWords exchanges them. Addresses without a
// name, such as 4 and 5, have no row and are handled as plain bytes.
constexpr FieldRow kRows[] = {
    {reg::ByteOrderFlag, 1, "ByteOrderFlag", false},
    {reg::FirmwareVersion, 1, "FirmwareVersion", false},
    {reg::ServoId, 1, "ServoId", false},
    {reg::DeadBandA, 1, "DeadBandA", false},
    {reg::DeadBandB, 1, "DeadBandB", false},
    {reg::PGainA, 1, "PGainA", false},
    {reg::PGainB, 1, "PGainB", false},
    {reg::AccOrD, 1, "AccOrD", false},
    {reg::DccOrI, 1, "DccOrI", false},
    {reg::Punch, 2, "Punch", true},
    {reg::Torque, 2, "Torque", true},
    {reg::CycleMode, 1, "CycleMode", false},
    {reg::Reserved22, 2, "Reserved22", true},
    {reg::MinAngle, 2, "MinAngle", true},
    {reg::MaxAngle, 2, "MaxAngle", true},
    {reg::FailSafeAngle, 2, "FailSafeAngle", true},
    {reg::Direction, 1, "Direction", false},
    {reg::FailSafe, 1, "FailSafe", false},
    {reg::Resolution, 1, "Resolution", false},
    {reg::MaxPulse, 2, "MaxPulse", true},
    {reg::MinPulse, 2, "MinPulse", true},
    {reg::CenterPulse, 2, "CenterPulse", true},
    {reg::ReloadTime, 1, "ReloadTime", false},
    {reg::OverloadTime, 1, "OverloadTime", false},
    {reg::Ra, 1, "Ra", false},
    {reg::TorqueEnable, 1, "TorqueEnable", false},
    {reg::RunEnable, 1, "RunEnable", false},
    {reg::BusGoalEnable, 1, "BusGoalEnable", false},
    // The live words are swapped one by one by their users, never by SwapWords.
    {reg::GoalPosition, 2, "GoalPosition", false},
    {reg::PresentPosition, 2, "PresentPosition", false},
    {reg::PresentSpeed, 2, "PresentSpeed", false},
    {reg::PresentTorque, 2, "PresentTorque", false},
};

// The value is wide enough for a word; for width 1 it is cut to a byte when stored.
struct Default {
    std::uint8_t address;
    std::uint8_t width;
    std::int16_t value;
};

// Pulse end points are not here: they depend on the firmware version.
constexpr Default kDefaults[] = {
    {4, 1, 3},
    {5, 1, 20},
    {reg::DeadBandA, 1, 2},
    {reg::DeadBandB, 1, 2},
    {reg::PGainA, 1, 100},
    {reg::PGainB, 1, 100},
    {reg::AccOrD, 1, 5},
    {reg::DccOrI, 1, 0},
    {reg::Punch, 2, 0},
    {reg::Torque, 2, 1023},
    {reg::CycleMode, 1, 0},
    {reg::Reserved22, 2, 0},
    {reg::MinAngle, 2, 211},
    {reg::MaxAngle, 2, 811},
    {reg::FailSafeAngle, 2, 512},
    {reg::Direction, 1, 1},
    {reg::FailSafe, 1, 0},
    {reg::Resolution, 1, 2},
    {reg::ReloadTime, 1, 0},
    {reg::OverloadTime, 1, 0},
    {reg::Ra, 1, 10},
};

}  // namespace

std::span<const FieldRow> FieldRows() {
    return kRows;
}

// Matches the start of a field only: 19 finds Torque, 20 gives null. The pointer refers to the
// constant table and stays valid for the whole run.
const FieldRow* FindField(std::uint8_t address) {
    for (const FieldRow& row : kRows)
        if (row.address == address) return &row;
    return nullptr;
}

ServoTable StartingTable() {
    ServoTable table;
    // The zeroed version byte counts as absolute, so the end points start at 2100, 900 and 1500.
    ResetDefaults(table);
    table.Set16(reg::GoalPosition, kMiddlePosition);
    return table;
}

// Copying the bytes avoids a misaligned read. The address is not checked: it and the next one must
// lie inside the image, so 66 is the highest allowed.
std::int16_t ServoTable::Get16(std::uint8_t address) const {
    std::int16_t v;
    std::memcpy(&v, bytes.data() + address, 2);
    return v;
}

void ServoTable::Set16(std::uint8_t address, std::int16_t value) {
    std::memcpy(bytes.data() + address, &value, 2);
}

// While the words are swapped, Get16 misreads them: a torque of 1023 (0x03FF) reads as 0xFF03,
// which is -253. Swap back before applying any rule to the values.
void SwapWords(ServoTable& table) {
    for (const FieldRow& row : kRows)
        if (row.swapped) std::swap(table[row.address], table[row.address + 1u]);
}

void ResetDefaults(ServoTable& table) {
    for (const Default& d : kDefaults) {
        if (d.width == 2)
            table.Set16(d.address, d.value);
        else
            table[d.address] = static_cast<std::uint8_t>(d.value);
    }
    // The defaults above leave the version byte alone, so this sees the servo's own. Both sets
    // mean the same widths: 1500 + 0 as centre with 600 either side gives 900..2100.
    const bool absolute = PulseSchemeFor(table[reg::FirmwareVersion]) == PulseScheme::Absolute;
    table.Set16(reg::MaxPulse, absolute ? 2100 : 600);
    table.Set16(reg::MinPulse, absolute ? 900 : 600);
    table.Set16(reg::CenterPulse, absolute ? 1500 : 0);
}

// 1023 is 0x03FF and becomes {0x03, 0xFF} high byte first, otherwise {0xFF, 0x03}.
std::array<std::uint8_t, 2> ToServoOrder(std::int16_t value, bool highByteFirst) {
    const auto u = static_cast<std::uint16_t>(value);
    const auto lo = static_cast<std::uint8_t>(u & 0xFF);
    const auto hi = static_cast<std::uint8_t>(u >> 8);
    return highByteFirst ? std::array<std::uint8_t, 2>{hi, lo}
                         : std::array<std::uint8_t, 2>{lo, hi};
}

// Reads exactly two bytes, which the caller must provide. The last cast restores the sign: 0xFF38
// becomes -200.
std::int16_t FromServoOrder(const std::uint8_t* bytes, bool highByteFirst) {
    const unsigned lo = highByteFirst ? bytes[1] : bytes[0];
    const unsigned hi = highByteFirst ? bytes[0] : bytes[1];
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

PulseScheme PulseSchemeFor(std::uint8_t version) {
    // The limit is decimal: 20 is 0x14, so 0x14 is absolute while 0x15 and 0x20 are relative.
    return version <= 20 ? PulseScheme::Absolute : PulseScheme::Relative;
}

GainLabelling GainLabellingFor(std::uint8_t version) {
    // The border differs from the pulse scheme's: 0x14 is already D/I although its pulses are
    // still absolute. 0x20 and 0x21 go back to ACC/DCC, and 0x22 is D/I again.
    if (version < 0x14 || version == 0x20 || version == 0x21) return GainLabelling::AccDcc;
    return GainLabelling::DI;
}

int VersionFamily(std::uint8_t version) {
    // Versions below 0x10 land here too, even 0, so a family alone does not show that a version is
    // plausible; ImplausibleFields tests the minimum as well.
    if (version < 0x20) return 1;
    if (version < 0x50) return version >> 4;
    return 0;
}

std::pair<std::uint8_t, std::uint8_t> SplitDeadBand(int setting) {
    // Out-of-range settings are held to 1..5. Setting 4 gives a total of 3, split into 2 and 1;
    // DeadBandSetting(2, 1) returns 4 again.
    const int total = std::clamp(setting, 1, 5) - 1;
    const int b = total / 2;
    return {static_cast<std::uint8_t>(total - b), static_cast<std::uint8_t>(b)};
}

int DeadBandSetting(std::uint8_t a, std::uint8_t b) {
    return a + b + 1;
}

const char* Describe(PulseScheme scheme) {
    return scheme == PulseScheme::Absolute ? "absolute" : "relative";
}

const char* Describe(GainLabelling labelling) {
    return labelling == GainLabelling::AccDcc ? "ACC/DCC" : "D/I";
}

}  // namespace quandor
