#!/usr/bin/env bash
# Takes the pictures in docs/images/ anew: the program on its simulated
# adapter under a virtual X display (Xvfb), driven by tests/app/screenshot_tour
# through the seams the window tests use. Each picture is taken when the window
# shows what it is about (a READ logged, a cycle's first traverse timed, half
# of the upgrade's blocks sent), never after a fixed wait.
#
#   scripts/screenshots.sh                       # Linux, into docs/images
#   scripts/screenshots.sh --windows [FOLDER]    # the Windows build under wine,
#                                                # into docs/images/windows
# Under wine the tour runs on wine's own virtual desktop, which draws the
# window frames (Xvfb has no window manager).
set -euo pipefail
cd "$(dirname "$0")/.."
pictures=(launcher.png test-page.png program-page.png position-page.png upgrade.png
  no-find-servo.png)

if [ "${1:-}" != --windows ]; then
  scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target screenshot_tour
  mkdir -p docs/images
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/default/tests/app/screenshot_tour docs/images
  # The same at 200 % on the same screen (the tour says whether each window
  # fits on it) and under a dark palette.
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/default/tests/app/screenshot_tour docs/images/2x
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/default/tests/app/screenshot_tour docs/images/dark --dark
  exit 0
fi

out=${2:-docs/images/windows}
scripts/setup-mingw.sh
cmake --preset mingw >/dev/null
cmake --build --preset mingw --target screenshot_tour
. scripts/wine-env.sh
wine_prefix "$PWD/build/mingw-wine"
trap 'wineserver -k 2>/dev/null || true' EXIT
mkdir -p "$out"
for p in "${pictures[@]}"; do rm -f "$out/$p"; done
# The tour finds Qt's libraries and the compiler's runtime in Qt's folder of
# programs; wine's desktop does not pass the tour's exit code on, so the
# pictures themselves say whether it got through.
WINEPATH=$(wine_path build/mingw-qt/bin) xvfb-run -a -s "-screen 0 1280x1024x24" \
  wine explorer /desktop=quandor,1280x1024 build/mingw/tests/app/screenshot_tour.exe "$out"
missing=()
for p in "${pictures[@]}"; do [ -s "$out/$p" ] || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "screenshots: the tour under wine did not take ${missing[*]}" >&2
  exit 1
fi
