#!/usr/bin/env bash
# The core, quandorctl and their tests cross-built for Windows with mingw-w64
# (no debug info, no desktop program) and run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-mingw.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j2
# The first wine start on a machine makes its prefix (~/.wine), which takes a
# while: done once here rather than by two test programs at once inside their
# timeouts.
WINEDEBUG=-all wine cmd /c exit
ctest --preset mingw -j2
