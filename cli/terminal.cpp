#include "cli/terminal.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>

#include "common/windows_api.h"
#else
#include <unistd.h>
#endif

namespace quandor::cli {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

ConsoleUtf8::ConsoleUtf8() {
#ifdef _WIN32
    // Without a console the setting fails, and there is nothing to put back.
    const UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) previous_ = current;
#endif
}

ConsoleUtf8::~ConsoleUtf8() {
#ifdef _WIN32
    if (previous_ != 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        SetConsoleOutputCP(previous_);
    }
#endif
}

}  // namespace quandor::cli
