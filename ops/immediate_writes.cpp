/*
 * Sends a single changed setting to the servo and words its log entry. Each write function stores
 * the value in the image first and then names the registers to WriteSequence, which is given
 * addresses and no values. Logged then adds the entry to the result.
 */
#include "ops/immediate_writes.h"

#include <string>

#include "ops/write_sequence.h"
#include "table/setting_rules.h"

namespace quandor {

namespace {

// The entry is worded before the outcome is known and added only on success. After a failure the
// log stays as WriteSequence left it.
OpResult Logged(OpResult result, std::string entry) {
    if (result.status.Ok()) result.log.push_back(std::move(entry));
    return result;
}

}  // namespace

OpResult WriteFailSafe(CServoUsb& link, ServoTable& table, std::uint8_t failSafe) {
    table[reg::FailSafe] = failSafe;
    return Logged(WriteSequence(link, table, {reg::FailSafe}),
                  std::string("Fail Safe:") + FailSafeCaption(failSafe) + " Set");
}

OpResult WriteDirection(CServoUsb& link, ServoTable& table, std::uint8_t direction) {
    table[reg::Direction] = direction;
    return Logged(WriteSequence(link, table, {reg::Direction}),
                  std::string("Direction:") + DirectionCaption(direction) + " Set");
}

OpResult WriteDeadBand(CServoUsb& link, ServoTable& table, int index) {
    ApplyDeadBand(table, index);
    // Worked out from the two stored halves rather than from index, so the entry reports what the
    // image now holds.
    const int setting = DeadBandSetting(table[reg::DeadBandA], table[reg::DeadBandB]);
    return Logged(WriteSequence(link, table, {reg::DeadBandA, reg::DeadBandB}),
                  "DeadBand:" + std::to_string(setting) + " Set");
}

OpResult WriteResolution(CServoUsb& link, ServoTable& table, int index) {
    // The entry is chosen from the stored value, not from index: index 1 stores 4 and logs MIDDLE.
    table[reg::Resolution] = ResolutionForIndex(index);
    const std::uint8_t r = table[reg::Resolution];
    // "HIGHT" is the established wording that scripts watching the log match;
    // keep it.
    const char* entry = r == 2   ? "Resolution:HIGHT"
                        : r == 4 ? "Resolution:MIDDLE"
                                 : "Resolution:LOW";
    return Logged(WriteSequence(link, table, {reg::Resolution}), entry);
}

}  // namespace quandor
