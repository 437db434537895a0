#!/usr/bin/env bash
# Windows: both programs and their tests cross-built with mingw-w64 (no
# debug info) against Qt for Windows, run under wine: the core's and
# quandorctl's tests, the window tests, the screenshot tour (pictures into
# build/mingw/pictures), and the zip users get, unpacked into a fresh wine
# prefix where the desktop program shows its launcher and quandorctl reads the
# simulated servo's settings.
set -euo pipefail
cd "$(dirname "$0")/.."

timed() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== time: windows $name $((SECONDS - start)) s"
  return $status
}

# Under mingw-w64's threads, removing a std::stop_callback while another
# thread runs it can hang for ever, and a condition_variable_any waiting on a
# stop token registers one. Wait on a plain condition variable and a flag.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 &&
   git grep -nE 'std::(stop_callback|condition_variable_any)[ <(;>)]' -- '*.cpp' '*.h'; then
  echo "test-windows: the lines above hang under mingw-w64; use a plain condition variable" >&2
  exit 1
fi
timed "setup (tools)" scripts/setup-mingw.sh tools

# Qt for Windows, when it is missing, takes about nine minutes, and its
# download, unpacking, configuration and last steps leave a core idle: the
# parts of the programs and tests that do not need Qt (most of our compile
# time) build beside it, then the rest once Qt is there. Qt gets a session
# of its own, so that a failure here stops all of its compiles too.
mkdir -p build
qt_log=build/mingw-qt-setup.log
qt_start=$SECONDS
setsid -w scripts/setup-mingw.sh qt >"$qt_log" 2>&1 &
qt_pid=$!
trap 'kill -- -$qt_pid 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM

# The tests' wine prefix, when it is new, is made beside the builds too
# (its server ends by itself before the tests start theirs).
prefix_log=build/mingw-wine-new.log
xvfb-run -a bash -c 'set -e; . scripts/wine-env.sh; wine_prefix_new "$PWD/build/mingw-wine"' >"$prefix_log" 2>&1 &
prefix_pid=$!
timed "setup (GoogleTest, hidapi)" scripts/setup-mingw.sh deps
cmake --preset mingw -DQUANDOR_BUILD_GUI=OFF >/dev/null
timed "build (what needs no Qt)" cmake --build --preset mingw -j2
qt_status=0
wait "$qt_pid" || qt_status=$?
trap - EXIT
cat "$qt_log"
echo "== time: windows Qt ready (built when missing, beside the above) $((SECONDS - qt_start)) s"
[ $qt_status -eq 0 ] || exit $qt_status
cmake --preset mingw >/dev/null
timed build cmake --build --preset mingw -j2
wait "$prefix_pid" || { cat "$prefix_log"; echo "test-windows: the tests' wine prefix could not be made" >&2; exit 1; }

# The zip users get, packed now and tried in a fresh wine prefix with a
# server of its own beside the tests, which spend most of their time waiting
# on theirs.
zip=$(scripts/package-windows.sh)
zip_log=build/mingw/check-windows-zip.log
timed zip scripts/check-windows-zip.sh "$zip" >"$zip_log" 2>&1 &
zip_pid=$!

# The tests under wine, in a wine prefix of the build's own (the test preset
# names the same one), so that no other wine user on the machine restarts its
# server under the tests, and with one server kept up for the whole run: a
# program started just as an idle server goes away fails with "recvmsg:
# Connection reset by peer". The window tests draw real windows, so all of it
# runs on a virtual X display; the server and wine's desktop start there too,
# or a window cannot be made.
status=0
timed tests xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -e
  . scripts/wine-env.sh
  wine_prefix "$PWD/build/mingw-wine"
  trap "wineserver -k 2>/dev/null || true" EXIT
  ctest --preset mingw -j2 "$@"' run-tests "$@" || status=$?

# The pictures of the guide, taken under wine: proves the tour runs there.
if [ $status -eq 0 ]; then
  timed pictures scripts/screenshots.sh --windows build/mingw/pictures || status=$?
fi

zip_status=0
wait "$zip_pid" || zip_status=$?
cat "$zip_log"
[ $status -ne 0 ] || status=$zip_status
exit $status
