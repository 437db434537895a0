#include "link/adapter_ids.h"

namespace quandor {

std::string NarrowDeviceString(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        // wchar_t is UTF-32 on Linux and macOS, UTF-16 on Windows; either way a
        // unit of 256 or more has no 8-bit counterpart.
        auto unit = static_cast<unsigned long>(*text);
        out += unit < 256 ? static_cast<char>(unit) : '?';
    }
    return out;
}

}  // namespace quandor
