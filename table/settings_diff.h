#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table/servo_table.h"

namespace quandor {

// One field (or, where the table gives no meaning, one byte) on which two
// images disagree.
struct FieldDifference {
    std::uint8_t address;
    std::uint8_t width;
    const char* name;  // null for an address without a meaning
    int left;
    int right;

    // The name, or "address N" for an address without a meaning.
    std::string Label() const;
};

// Field by field over the block, words compared as values; addresses without
// a meaning byte by byte (address 22, a word, as one).
std::vector<FieldDifference> CompareSettings(const ServoTable& left, const ServoTable& right,
                                             Block block);

}  // namespace quandor
