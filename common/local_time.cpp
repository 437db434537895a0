#include "common/local_time.h"

#include <ctime>

namespace quandor {

std::string LocalTimeNow(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    const bool ok = localtime_s(&local, &now) == 0;
#else
    const bool ok = localtime_r(&now, &local) != nullptr;
#endif
    char text[32] = "";
    if (ok) std::strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace quandor
