/*
 * Takes a servo onto the bus for a page and hands it back to the pulse signal afterwards.
 * IdentifyServo and RestoreOutput share the caller's image: the ping's reply supplies the ServoId
 * that the register writes then address, so no register can be written before it. Adapter commands
 * are sent unchecked, while IdentifyServo ends at the first servo exchange that fails.
 */
#include "ops/servo_ops.h"

#include <algorithm>

namespace quandor {

int ClampPulseWidth(int width) {
    return std::clamp(width, kMinPulseWidth, kMaxPulseWidth);
}
int ClampPeriod(int period) {
    return std::clamp(period, kMinPeriod, kMaxPeriod);
}

namespace {
std::uint16_t SendWord(CServoUsb& link, std::uint8_t setting, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    // A period of 20000 (0x4E20) goes out as 20, 4E.
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(v & 0xFF),
                                  static_cast<std::uint8_t>(v >> 8)};
    link.SetPulseParam(setting, 2, data);
    return v;
}
}  // namespace

std::uint16_t SendPulseWidth(CServoUsb& link, int width) {
    return SendWord(link, PULSE_WIDTH, ClampPulseWidth(width));
}

std::uint16_t SendPeriod(CServoUsb& link, int period) {
    return SendWord(link, PULSE_PERIOD, ClampPeriod(period));
}

std::uint8_t SendAdjust(CServoUsb& link, std::uint8_t adjust) {
    link.SetPulseParam(PULSE_ADJUST, 1, &adjust);
    return adjust;
}

const char* MessageFor(IdentifyResult result) {
    switch (result) {
        case IdentifyResult::Ok:
            return "";
        case IdentifyResult::NoServo:
            return "No Find Servo!";
        case IdentifyResult::OldFirmware:
            return "please upgrade to V1.2 or above";
    }
    return "";
}

// The image keeps the new value even when the result is 0.
int WriteRegister8(CServoUsb& link, ServoTable& table, std::uint8_t address, std::uint8_t value) {
    table[address] = value;
    return link.WriteServo(table[reg::ServoId], address, 1, &value);
}

int WriteRegister16(CServoUsb& link, ServoTable& table, std::uint8_t address, std::int16_t value) {
    table.Set16(address, value);
    const auto bytes = ToServoOrder(value, table.ServoHighByteFirst());
    return link.WriteServo(table[reg::ServoId], address, 2, bytes.data());
}

IdentifyResult IdentifyServo(CServoUsb& link, ServoTable& table, IdentifyMode mode) {
    // Held in a local, so the hold spans the whole exchange, early returns included.
    auto hold = link.Hold();
    link.SendAdapterCommand(INST_PULSE_OFF);
    link.SendAdapterCommand(INST_BUS_MODE);
    if (!link.PingServo(BROADCAST_ID)) return IdentifyResult::NoServo;
    table[reg::ServoId] = link.LastReplyId();
    // Fills the start of the image, which is where the version tested next comes from; a negative
    // result means the read failed.
    if (link.ReadServo(table[reg::ServoId], 0, 3, table.data()) < 0) return IdentifyResult::NoServo;
    // Tested before the first register write, so a servo with old firmware is left as it was.
    if (table[reg::FirmwareVersion] < kMinFirmwareVersion) return IdentifyResult::OldFirmware;

    // One value serves both registers: 1 for Position, 0 for Program.
    const auto on = static_cast<std::uint8_t>(mode == IdentifyMode::Position ? 1 : 0);
    if (!WriteRegister8(link, table, reg::TorqueEnable, on)) return IdentifyResult::NoServo;
    if (!WriteRegister8(link, table, reg::RunEnable, on)) return IdentifyResult::NoServo;
    if (mode == IdentifyMode::Program) return IdentifyResult::Ok;
    if (!WriteRegister8(link, table, reg::BusGoalEnable, 1)) return IdentifyResult::NoServo;
    // The goal is whatever the caller's image holds, so it has to be set there before Position
    // mode is asked for.
    if (!WriteRegister16(link, table, reg::GoalPosition, table.Get16(reg::GoalPosition)))
        return IdentifyResult::NoServo;
    return IdentifyResult::Ok;
}

void RestoreOutput(CServoUsb& link, ServoTable& table, const SignalState& signal, bool reidentify) {
    auto hold = link.Hold();
    if (reidentify) {
        link.SendAdapterCommand(INST_PULSE_OFF);
        link.SendAdapterCommand(INST_BUS_MODE);
        // Without an answer the three writes are skipped, but the test signal below is still
        // restored. Their results are dropped, so one failure does not hold back the next write.
        if (link.PingServo(BROADCAST_ID)) {
            table[reg::ServoId] = link.LastReplyId();
            WriteRegister8(link, table, reg::RunEnable, 1);
            WriteRegister8(link, table, reg::BusGoalEnable, 0);
            WriteRegister8(link, table, reg::TorqueEnable, 1);
        }
    }
    link.SendAdapterCommand(INST_PULSE_MODE);
    if (signal.outputOn) {
        SendPulseWidth(link, signal.width);
        SendPeriod(link, signal.period);
        SendAdjust(link, signal.adjust);
        link.SendAdapterCommand(INST_PULSE_ON);
    }
}

}  // namespace quandor
