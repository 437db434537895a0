#pragma once

#include <QString>

namespace quandor {

// Text the program answers with instead of its windows: --help, --version, a
// bad option, a start that failed. On Windows the desktop program has no
// console window of its own, so the text goes to a standard stream the
// starter redirected (a pipe, a file), else to the console of the command
// prompt it was started from, else into a message box. Elsewhere it is
// printed: errors to standard error, the rest to standard output.
void TellUser(const QString& text, bool error);

}  // namespace quandor
