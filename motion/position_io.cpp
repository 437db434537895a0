/*
 * Carries the position page's values between the register image and the servo. Reads land in the
 * image and are turned to host order there, while writes go through the shared register-write
 * helpers. StatusOf and LimitsOf make no exchange and decode what the image holds, so their
 * figures are the servo's only after the matching read has succeeded.
 */
#include "motion/position_io.h"

#include "ops/register_write.h"

namespace quandor {

namespace {

// The image holds words in host order; the servo may hold them high byte
// first, so what was just read is put back into host order field by field.
void ToHostOrder(ServoTable& table, std::uint8_t address) {
    table.Set16(address, FromServoOrder(table.data() + address, table.ServoHighByteFirst()));
}

// The caller must keep address + 2 * words inside the image, as nothing here checks it.
LinkResult ReadWords(CServoUsb& link, ServoTable& table, std::uint8_t address, std::uint8_t words) {
    const std::span<std::uint8_t> into(table.data() + address, std::size_t{2} * words);
    const LinkResult result = link.Read(table[reg::ServoId], address, into);
    if (!result.Ok()) return result;
    // Runs only after a good read, because converting words already in host order would reverse
    // their bytes on a servo that sends the high byte first. Three words are converted at address,
    // address + 2 and address + 4.
    for (std::uint8_t i = 0; i < words; ++i)
        ToHostOrder(table, static_cast<std::uint8_t>(address + 2 * i));
    return result;
}

}  // namespace

LinkResult SetTorque(CServoUsb& link, ServoTable& table, bool on) {
    return WriteRegister8(link, table, reg::TorqueEnable, on ? 1 : 0);
}

LinkResult WriteGoal(CServoUsb& link, ServoTable& table, std::int16_t goal) {
    return WriteRegister16(link, table, reg::GoalPosition, goal);
}

LinkResult ReadAngleLimits(CServoUsb& link, ServoTable& table) {
    const LinkResult minimum = ReadWords(link, table, reg::MinAngle, 1);
    if (!minimum.Ok()) return minimum;
    return ReadWords(link, table, reg::MaxAngle, 1);
}

LinkResult ReadLiveStatus(CServoUsb& link, ServoTable& table) {
    // Three words in one read rely on speed and torque following position directly in the register
    // map.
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
