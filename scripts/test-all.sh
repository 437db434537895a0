#!/usr/bin/env bash
# Sets up, checks the formatting, that no folder includes one above it and
# the documents' links, builds and runs every test: the whole program, its
# Debian package as installed, the core, quandorctl and their tests
# cross-built for Windows and run under wine, the real transport through a
# USB HID stack in a small virtual machine (the Linux programs, then the
# Windows quandorctl.exe under wine), all of it again under AddressSanitizer
# and UndefinedBehaviorSanitizer, the core under ThreadSanitizer, and a short
# run of every fuzz harness.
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

all_start=$SECONDS
usb_pid=
finish() {
  [ -z "$usb_pid" ] || kill -- -"$usb_pid" 2>/dev/null || true
  echo "== time: all $((SECONDS - all_start)) s"
}
trap finish EXIT
trap 'exit 130' INT TERM
timed setup scripts/setup.sh
scripts/check-format.sh
scripts/check-layers.sh
scripts/check-doc-links.py

cmake --preset default >/dev/null
timed "default build" cmake --build --preset default
timed "default tests" ctest --preset default -j2

# The Debian package, extracted and run as installed.
timed "package check" scripts/check-package.sh

# Windows: both programs and their tests cross-built with mingw-w64 (no debug
# info) and run under wine, the guide's pictures taken there, and the zip.
timed "windows build and tests" scripts/test-windows.sh

# The real transport through a real USB HID stack: a small QEMU guest runs
# the simulated adapter behind a USB gadget, the Linux programs against it,
# then the Windows quandorctl.exe (built by the step above) under wine. The
# guest keeps one core busy for minutes, so the AddressSanitizer build runs
# beside it, at a lower priority so that the guest keeps its pace; the
# sanitizer tests wait for the guest, whose real timeouts (half a second a
# report) should not meet two test programs at once. A session of its own,
# so that a failure here stops its guest too.
usb_log=build/test-usb.log
setsid -w bash -c 'start=$SECONDS; scripts/test-usb.sh; status=$?
  echo "== time: usb stack $((SECONDS - start)) s"; exit $status' >"$usb_log" 2>&1 &
usb_pid=$!

# AddressSanitizer and UndefinedBehaviorSanitizer: everything again, as a
# unity build (the default build above checks each source on its own).
cmake --preset asan >/dev/null
timed "asan build" nice -n 5 cmake --build --preset asan

usb_status=0
wait "$usb_pid" || usb_status=$?
usb_pid=
cat "$usb_log"
[ $usb_status -eq 0 ] || exit $usb_status

timed "asan tests" ctest --preset asan -j2

# ThreadSanitizer: the core, the simulator, quandorctl and their tests (Qt
# is not instrumented, so the desktop program is left out), a unity build too.
cmake --preset tsan >/dev/null
timed "tsan build" cmake --build --preset tsan
timed "tsan tests" ctest --preset tsan -j2

# Fuzzing: every parser of outside input, 25 s each (two at a time on two
# cores), with clang's libFuzzer (scripts/fuzz-smoke.sh SECONDS runs them
# longer).
if command -v clang++ >/dev/null; then
  cmake --preset fuzz >/dev/null
  timed "fuzz build" cmake --build --preset fuzz
  timed "fuzz smoke" scripts/fuzz-smoke.sh 25
else
  echo "test-all: fuzz smoke skipped: clang++ is not installed (scripts/setup.sh installs it)" >&2
fi
