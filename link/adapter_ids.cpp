/*
 * Converts the wide strings of a USB device into byte strings, in two independent ways: one keeps
 * a byte per code unit, the other encodes whole characters as UTF-8 through AppendUtf8. Both stop
 * at the terminating zero.
 */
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

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    // Replaced before the length is chosen, so U+FFFD takes the three-byte branch.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string DeviceStringToUtf8(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    using Unit = std::make_unsigned_t<wchar_t>;
    for (; *text; ++text) {
        const char32_t unit = static_cast<Unit>(*text);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate followed by a low one is one character.
            const char32_t next = static_cast<Unit>(text[1]);
            if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++text;
                continue;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

}  // namespace quandor
