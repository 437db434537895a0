#include "link/adapter_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace quandor {
namespace {

// Device strings as the system hands them over (UTF-32 in wchar_t on Linux
// and macOS, UTF-16 on Windows): UTF-8 for showing, and the narrowed bytes the
// adapter's names are compared with.
struct DeviceStringCase {
    const char* name;
    std::wstring text;
    std::string utf8;
    std::string narrowed;
};

const DeviceStringCase kStringCases[] = {
    {"Ascii", L"MOBRIX", "MOBRIX", "MOBRIX"},
    {"Latin1", L"M\u00D6BRIX",
     "M\xC3\x96"
     "BRIX",
     "M\xD6"
     "BRIX"},
    {"Cyrillic", L"\u041C\u041E\u0411", "\xD0\x9C\xD0\x9E\xD0\x91", "???"},
    {"ThreeBytes", L"\u20AC", "\xE2\x82\xAC", "?"},
    // Beyond the 16-bit plane: one character whichever width wchar_t has
    // (a surrogate pair on Windows, narrowed unit by unit).
    {"Emoji", L"Q\U0001F916", "Q\xF0\x9F\xA4\x96", sizeof(wchar_t) == 2 ? "Q??" : "Q?"},
    {"Empty", L"", "", ""},
};

class DeviceStrings : public ::testing::TestWithParam<DeviceStringCase> {};

TEST_P(DeviceStrings, DecodeToUtf8AndNarrowUnitByUnit) {
    EXPECT_EQ(DeviceStringToUtf8(GetParam().text.c_str()), GetParam().utf8);
    EXPECT_EQ(NarrowDeviceString(GetParam().text.c_str()), GetParam().narrowed);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceStrings, ::testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceStrings, UnitsThatAreNoCharacterBecomeTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    const wchar_t loneSurrogate[] = {L'A', static_cast<wchar_t>(0xD800), L'B', 0};
    EXPECT_EQ(DeviceStringToUtf8(loneSurrogate), "A" + replacement + "B");
    if constexpr (sizeof(wchar_t) == 4) {
        const wchar_t tooLarge[] = {static_cast<wchar_t>(0x110000), 0};
        EXPECT_EQ(DeviceStringToUtf8(tooLarge), replacement);
    }
    EXPECT_EQ(DeviceStringToUtf8(nullptr), "");
    EXPECT_EQ(NarrowDeviceString(nullptr), "");
}

}  // namespace
}  // namespace quandor
