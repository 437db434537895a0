#!/usr/bin/env bash
# Sets up, checks the formatting and that no folder includes one above it,
# builds and runs every test: the whole program, its Debian package as
# installed, the real transport through a USB HID stack in a small virtual
# machine, the core, quandorctl and their tests cross-built for Windows and
# run under wine, all of it again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the core under ThreadSanitizer, and a short run
# of every fuzz harness.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a step and says how long it took.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== time: $name $((SECONDS - start)) s"
}

# ccache keys on paths relative to the clone, so that a fresh clone (CI's)
# reuses what an earlier clone on the same machine compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

scripts/setup.sh
scripts/check-format.sh
scripts/check-layers.sh

cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2

# The Debian package, extracted and run as installed.
timed "package check" scripts/check-package.sh

# The real transport through a real USB HID stack: a small QEMU guest runs
# the simulated adapter behind a USB gadget and the programs against it.
timed "usb stack" scripts/test-usb.sh

# Windows: both programs and their tests cross-built with mingw-w64 (no debug
# info) and run under wine, the guide's pictures taken there, and the zip.
timed "windows build and tests" scripts/test-windows.sh

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j2

# ThreadSanitizer: the core, the simulator, quandorctl and their tests (Qt
# is not instrumented, so the desktop program is left out).
cmake --preset tsan >/dev/null
timed "tsan build" cmake --build --preset tsan
timed "tsan tests" ctest --preset tsan -j2

# Fuzzing: every parser of outside input, 25 s each, with clang's libFuzzer
# (scripts/fuzz-smoke.sh SECONDS runs them longer).
if command -v clang++ >/dev/null; then
  cmake --preset fuzz >/dev/null
  timed "fuzz build" cmake --build --preset fuzz
  timed "fuzz smoke" scripts/fuzz-smoke.sh 25
else
  echo "test-all: fuzz smoke skipped: clang++ is not installed (scripts/setup.sh installs it)" >&2
fi
