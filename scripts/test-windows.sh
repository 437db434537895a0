#!/usr/bin/env bash
# The core, quandorctl and their tests cross-built for Windows with mingw-w64
# (no debug info, no desktop program) and run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-mingw.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j2
ctest --preset mingw -j2
