#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs every test: the whole
# program, its Debian package as installed, all of it again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the core, quandorctl
# and their tests cross-built for Windows and run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a step and says how long it took.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== time: $name $((SECONDS - start)) s"
}

scripts/setup.sh
scripts/check-format.sh

cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2

# The Debian package, extracted and run as installed.
timed "package check" scripts/check-package.sh

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j2

# Windows: the core, quandorctl and their tests cross-built with mingw-w64
# (no debug info, no desktop program) and run under wine.
timed "mingw setup" scripts/setup-mingw.sh
cmake --preset mingw >/dev/null
timed "mingw cross-build" cmake --build --preset mingw -j2
timed "wine tests" ctest --preset mingw -j2
