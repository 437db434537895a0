/*
 * Formats the current local time into a fixed buffer and returns it as a string.
 */
#include "common/local_time.h"

#include <ctime>

namespace quandor {

std::string LocalTimeNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    // Starts empty, so a time that cannot be converted comes back as "".
    char text[32] = "";
#ifdef _WIN32
    // Windows keeps localtime's buffer per thread.
    const std::tm* local = std::localtime(&now);
#else
    std::tm buffer{};
    const std::tm* local = localtime_r(&now, &buffer);
#endif
    if (local) std::strftime(text, sizeof text, format, local);
    return text;
}

}  // namespace quandor
