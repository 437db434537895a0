#!/usr/bin/env bash
# The core, quandorctl and their tests cross-built for Windows with mingw-w64
# (no debug info, no desktop program) and run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# Under mingw-w64's threads, removing a std::stop_callback while another
# thread runs it can hang for ever, and a condition_variable_any waiting on a
# stop token registers one. Wait on a plain condition variable and a flag.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   git grep -nE 'std::(stop_callback|condition_variable_any)[ <(;>)]' -- '*.cpp' '*.h'; then
  echo "test-windows: the lines above hang under mingw-w64; use a plain condition variable" >&2
  exit 1
fi
scripts/setup-mingw.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j2

# A wine prefix of the build's own (the test preset names the same one), so
# that no other wine user on the machine restarts its server under the tests,
# and one server kept up for the whole run: a program started just as an
# idle server goes away fails with "recvmsg: Connection reset by peer".
export WINEPREFIX=$PWD/build/mingw-wine WINEDEBUG=-all
mkdir -p "$WINEPREFIX"  # the server starts in it; wine fills it below
wineserver -k 2>/dev/null || true
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# The first start makes the prefix, which takes a while: done here, not
# inside a test's timeout.
wine cmd /c exit
ctest --preset mingw -j2
