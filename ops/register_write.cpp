/*
 * Writes a one-byte or two-byte register to the servo and keeps the image in step. The image is
 * changed first and keeps the new value even when the write fails.
 */
#include "ops/register_write.h"

namespace quandor {

LinkResult WriteRegister8(CServoUsb& link, ServoTable& table, std::uint8_t address,
                          std::uint8_t value) {
    table[address] = value;
    return link.Write(table[reg::ServoId], address, std::span(&value, 1));
}

LinkResult WriteRegister16(CServoUsb& link, ServoTable& table, std::uint8_t address,
                           std::int16_t value) {
    table.Set16(address, value);
    const auto bytes = ToServoOrder(value, table.ServoHighByteFirst());
    return link.Write(table[reg::ServoId], address, bytes);
}

}  // namespace quandor
