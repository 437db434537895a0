#pragma once

#include <cstdio>

namespace quandor::cli {

// Whether the stream goes to a terminal, where a progress bar may redraw its
// line; to a file or a pipe, progress is written as plain lines.
bool IsTerminal(std::FILE* stream);

}  // namespace quandor::cli
