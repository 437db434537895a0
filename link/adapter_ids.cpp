#include "link/adapter_ids.h"

#include <type_traits>

namespace quandor {

std::string NarrowDeviceString(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        // wchar_t is UTF-32 on Linux and macOS, UTF-16 on Windows; either way a
        // unit of 256 or more has no 8-bit counterpart.
        const auto unit = static_cast<std::make_unsigned_t<wchar_t>>(*text);
        out += unit < 256 ? static_cast<char>(unit) : '?';
    }
    return out;
}

}  // namespace quandor
