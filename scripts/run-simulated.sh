#!/usr/bin/env bash
# Sets up, builds, and starts the program on its built-in simulated adapter.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

echo "== the command line against the simulated servo"
build/default/cli/quandorctl --simulate --trace ping
build/default/cli/quandorctl --simulate read 0 50

if [ -x build/default/app/quandor ]; then
  echo "== the desktop program (close its main window or press Exit to end)"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec build/default/app/quandor --simulate "$@"
  else
    exec xvfb-run -a -s "-screen 0 1280x1024x24" build/default/app/quandor --simulate "$@"
  fi
fi
