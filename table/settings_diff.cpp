/*
 * Walks two table images in step over one block, letting the field row at each address decide
 * whether one or two bytes are compared, and collects the mismatches in address order.
 */
#include "table/settings_diff.h"

namespace quandor {

std::string FieldDifference::Label() const {
    return name ? std::string(name) : "address " + std::to_string(address);
}

std::vector<FieldDifference> CompareSettings(const ServoTable& left, const ServoTable& right,
                                             Block block) {
    std::vector<FieldDifference> differences;
    const int end = block.address + block.count;
    for (int a = block.address; a < end;) {
        const auto address = static_cast<std::uint8_t>(a);
        const FieldRow* row = FindField(address);
        // A word cut by the block's end is compared as one byte: with end 50, a word at 49 gets
        // width 1.
        const bool word = row && row->width == 2 && a + 1 < end;
        const int l = word ? left.Get16(address) : left[address];
        const int r = word ? right.Get16(address) : right[address];
        const char* name = row && address != reg::Reserved22 ? row->name : nullptr;
        if (l != r) differences.push_back({address, std::uint8_t(word ? 2 : 1), name, l, r});
        a += word ? 2 : 1;
    }
    return differences;
}

}  // namespace quandor
