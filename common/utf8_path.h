#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quandor {

// File names travel through the program as UTF-8 text (arguments, options,
// messages). A std::filesystem::path made from a narrow string reads it in a
// code page the standard library picks, which on Windows is not UTF-8 for
// every library (mingw's reads Latin-1: "été.dat" became "Ã©tÃ©.dat"), so
// names cross over through these two.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quandor
