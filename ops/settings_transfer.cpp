/*
 * Moves the settings block between the servo and a host-order table image, one request per call,
 * swapping words only in a local copy so that the caller's image never holds the servo's byte
 * order.
 */
#include "ops/settings_transfer.h"

#include "table/show_table.h"

namespace quandor {

ReadSettingsResult ReadSettings(CServoUsb& link, ServoTable& table) {
    ReadSettingsResult result;
    // Starting from the caller's image keeps the bytes outside the block, and a failed read leaves
    // that image as it was.
    ServoTable read = table;
    const LinkResult got =
        link.Read(table[reg::ServoId], kSettingsBlock.address,
                  std::span(read.data() + kSettingsBlock.address, kSettingsBlock.count));
    if (!got.Ok()) {
        result.log = {kReadFail};
        result.status = OpStatus::Failed(
            Step::Read(kSettingsBlock.address, kSettingsBlock.address + kSettingsBlock.count - 1),
            got);
        return result;
    }
    // The byte order is asked of the image just read, not of the caller's older one.
    if (read.ServoHighByteFirst()) SwapWords(read);
    result.asRead = read;
    table = read;
    result.log = NormaliseForShow(table);
    result.log.push_back("Read All Servo Data");
    return result;
}

OpResult WriteSettings(CServoUsb& link, ServoTable& table, int modeIndex) {
    // The mode stays in the caller's image even when the write below fails.
    if (modeIndex >= 0 && modeIndex <= 3)
        table[reg::CycleMode] = static_cast<std::uint8_t>(modeIndex);
    ServoTable copy = table;
    if (copy.ServoHighByteFirst()) SwapWords(copy);
    const LinkResult sent =
        link.Write(table[reg::ServoId], kWritableBlock.address,
                   std::span(copy.data() + kWritableBlock.address, kWritableBlock.count));
    if (!sent.Ok())
        return {{kWriteFail},
                OpStatus::Failed(Step::Write(kWritableBlock.address,
                                             kWritableBlock.address + kWritableBlock.count - 1),
                                 sent)};
    return {{"Write All Servo Data"}, {}};
}

}  // namespace quandor
