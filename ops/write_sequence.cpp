/*
 * Writes single fields of a host-order image to the servo, each in its own request, with the
 * field's row deciding how many bytes go out.
 */
#include "ops/write_sequence.h"

#include "ops/register_write.h"

namespace quandor {

LinkResult SendField(CServoUsb& link, const ServoTable& table, std::uint8_t address) {
    const FieldRow* row = FindField(address);
    // An address without a row is sent as one byte, just like a field that is not two bytes wide.
    if (row && row->width == 2) {
        const auto bytes = ToServoOrder(table.Get16(address), table.ServoHighByteFirst());
        return link.Write(table[reg::ServoId], address, bytes);
    }
    return link.Write(table[reg::ServoId], address, std::span(table.data() + address, 1));
}

OpResult WriteSequence(CServoUsb& link, const ServoTable& table,
                       std::initializer_list<std::uint8_t> addresses) {
    for (const std::uint8_t address : addresses) {
        if (const LinkResult sent = SendField(link, table, address); !sent.Ok())
            return {{kWriteFail}, OpStatus::Failed(Step::Write(address), sent)};
    }
    return {};
}

}  // namespace quandor
