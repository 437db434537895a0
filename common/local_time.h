#pragma once

#include <string>

namespace quandor {

// The local time in strftime's format; by default "2026-12-15 09:50:07".
std::string LocalTimeNow(const char* format = "%Y-%m-%d %H:%M:%S");

}  // namespace quandor
