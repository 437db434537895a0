#pragma once

#include <filesystem>
#include <string>

namespace quandor {

// A path as UTF-8 text for a message, whatever the system's code page: on
// Windows path::string() would lose (or refuse) letters outside it.
inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace quandor
