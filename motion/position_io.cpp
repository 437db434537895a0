#include "motion/position_io.h"

#include "ops/servo_ops.h"

namespace quandor {

namespace {

// The image holds words in host order; the servo may hold them high byte
// first, so what was just read is put back into host order field by field.
void ToHostOrder(ServoTable& table, std::uint8_t address) {
    table.Set16(address, FromServoOrder(table.data() + address, table.ServoHighByteFirst()));
}

bool ReadWords(CServoUsb& link, ServoTable& table, std::uint8_t address, std::uint8_t words) {
    const auto count = static_cast<std::uint8_t>(words * 2);
    if (link.ReadServo(table[reg::ServoId], address, count, table.data() + address) < 0)
        return false;
    for (std::uint8_t i = 0; i < words; ++i)
        ToHostOrder(table, static_cast<std::uint8_t>(address + 2 * i));
    return true;
}

}  // namespace

bool SetTorque(CServoUsb& link, ServoTable& table, bool on) {
    return WriteRegister8(link, table, reg::TorqueEnable, on ? 1 : 0) == 1;
}

bool WriteGoal(CServoUsb& link, ServoTable& table, std::int16_t goal) {
    return WriteRegister16(link, table, reg::GoalPosition, goal) == 1;
}

bool ReadAngleLimits(CServoUsb& link, ServoTable& table) {
    return ReadWords(link, table, reg::MinAngle, 1) && ReadWords(link, table, reg::MaxAngle, 1);
}

bool ReadLiveStatus(CServoUsb& link, ServoTable& table) {
    return ReadWords(link, table, reg::PresentPosition, 3);
}

LiveStatus StatusOf(const ServoTable& table) {
    return {table.Get16(reg::PresentPosition), table.Get16(reg::PresentSpeed),
            table.Get16(reg::PresentTorque)};
}

AngleLimits LimitsOf(const ServoTable& table) {
    return {table.Get16(reg::MinAngle), table.Get16(reg::MaxAngle)};
}

}  // namespace quandor
