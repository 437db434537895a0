#!/usr/bin/env bash
# Takes the pictures in docs/images/ anew: the program on its simulated
# adapter under a virtual X display (Xvfb), driven by tests/app/screenshot_tour
# through the seams the window tests use. Each picture is taken when the window
# shows what it is about (a READ logged, a cycle's first traverse timed, half
# of the upgrade's blocks sent), never after a fixed wait.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target screenshot_tour
mkdir -p docs/images
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/default/tests/app/screenshot_tour docs/images
