#pragma once

#include <cstdio>

namespace quandor::cli {

// Whether the stream goes to a terminal, where a progress bar may redraw its
// line; to a file or a pipe, progress is written as plain lines.
bool IsTerminal(std::FILE* stream);

// The program writes UTF-8 (file names, the adapter's names). A Windows
// console shows what it is given in its output code page, an OEM one such as
// 850 unless changed, where "été.dat" comes out as "Ã©tÃ©.dat". While one of
// these lives, the console's output code page is UTF-8; the one the console
// had is put back when it ends, so the prompt the user returns to is as it
// was. Without a console, and on other systems, it does nothing.
class ConsoleUtf8 {
public:
    ConsoleUtf8();
    ~ConsoleUtf8();
    ConsoleUtf8(const ConsoleUtf8&) = delete;
    ConsoleUtf8& operator=(const ConsoleUtf8&) = delete;

private:
    unsigned previous_ = 0;  // the code page to put back; 0 for none
};

}  // namespace quandor::cli
