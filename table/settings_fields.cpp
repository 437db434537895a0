/*
 * Selects settings from the shared field rows with one test, and reads values by row width.
 */
#include "table/settings_fields.h"

namespace quandor {

bool InSettingsBlock(const FieldRow& row) {
    // The whole field must fit: a word at 49 ends at 51, past 50.
    return row.address + row.width <= kSettingsBlock.address + kSettingsBlock.count &&
           row.address != reg::Reserved22;
}

int FieldValue(const ServoTable& table, const FieldRow& row) {
    return row.width == 2 ? table.Get16(row.address) : table[row.address];
}

const FieldRow* SettingByName(std::string_view name) {
    for (const FieldRow& row : FieldRows())
        if (InSettingsBlock(row) && name == row.name) return &row;
    return nullptr;
}

}  // namespace quandor
