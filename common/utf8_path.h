#pragma once

#include <cstdio>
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

// std::fopen under a path rather than a narrow name: on Windows through the
// wide name, so that a name outside the ANSI code page opens the file it says.
// mode is plain ASCII, as fopen's is.
inline std::FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wideMode;
    for (const char* c = mode; *c; ++c) wideMode += static_cast<wchar_t>(*c);
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace quandor
