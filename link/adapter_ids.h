#pragma once

#include <cstdint>
#include <string>

namespace quandor {

// The adapter is known by its IDs and both of its strings: the IDs alone are
// shared with other devices of the same USB ID pool.
constexpr std::uint16_t kAdapterVendorId = 0x16C0;
constexpr std::uint16_t kAdapterProductId = 0x05DF;
constexpr char kAdapterManufacturer[] = "MOBRIX";
constexpr char kAdapterProduct[] = "Quandor";

// Narrows a device string code unit by code unit: a unit below 256 becomes
// the byte of the same value, any other becomes '?'. A null pointer gives "".
std::string NarrowDeviceString(const wchar_t* text);

// A device string as UTF-8, for showing it: wchar_t holds UTF-32 on Linux
// and macOS and UTF-16 on Windows. A unit that is no character (a lone
// surrogate, a value beyond U+10FFFF) becomes U+FFFD. A null pointer gives "".
std::string DeviceStringToUtf8(const wchar_t* text);

}  // namespace quandor
