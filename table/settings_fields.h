#pragma once

#include <string_view>

#include "table/servo_table.h"

namespace quandor {

// The settings by name, as the front ends show them and take them: the
// fields of the settings block (addresses 0..49) that have a meaning.

// Whether the field is one of them (address 22 has a row for SwapWords but no
// meaning to show).
bool InSettingsBlock(const FieldRow& row);

// The field's value in the image: a word as a signed value, a byte as it is.
int FieldValue(const ServoTable& table, const FieldRow& row);

// The named field of the settings block with that name, or null.
const FieldRow* SettingByName(std::string_view name);

}  // namespace quandor
