#!/usr/bin/env bash
# Packs the Windows zip (scripts/package-windows.sh), or takes the one named,
# and tries it as a user would: unpacked into a new folder and run in a fresh
# wine prefix with nothing else installed and no search path of ours.
# quandorctl.exe must read the simulated servo's settings, and quandor.exe
# must show its launcher, whose picture goes to build/mingw/zip-launcher.png.
#
#   scripts/check-windows-zip.sh [ZIP]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
if [ $# -gt 0 ]; then
  zip=$(realpath "$1")
else
  zip=$(scripts/package-windows.sh)
fi
echo "check-windows-zip: $(basename "$zip"), $(du -k "$zip" | cut -f1) KiB"

tmp=$(mktemp -d)
. scripts/wine-env.sh
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
unzip -q "$zip" -d "$tmp/unpacked"
folder=$(echo "$tmp"/unpacked/quandor-*-windows-x64)
for f in quandor.exe quandorctl.exe platforms/qwindows.dll README.txt COMMANDS.txt licenses/LICENSE.txt licenses/qt/LGPL-3.0-only.txt \
         licenses/hidapi/LICENSE.txt; do
  [ -s "$folder/$f" ] || { echo "check-windows-zip: the zip has no $f" >&2; exit 1; }
done
unset WINEPATH
wine_prefix "$tmp/prefix"

cd "$folder"
settings=$(wine quandorctl.exe --simulate settings read | tr -d '\r')
echo "$settings" | head -n 5
if ! grep -q '^FirmwareVersion ' <<<"$settings"; then
  echo "check-windows-zip: quandorctl.exe --simulate settings read printed no settings" >&2
  exit 1
fi

# The launcher on wine's virtual desktop. Shown once the screen holds more
# than the desktop's one colour and two pictures a moment apart agree.
shot=$root/build/mingw/zip-launcher.png
rm -f "$shot"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -u
  shot=$1 tmp=$2
  wine explorer /desktop=zip,1024x768 quandor.exe --simulate >"$tmp/quandor.log" 2>&1 &
  deadline=$((SECONDS + 180))
  previous=
  while [ $SECONDS -lt $deadline ]; do
    sleep 0.5
    import -window root "$tmp/now.png" 2>/dev/null || continue
    [ "$(convert "$tmp/now.png" -format %k info:)" -gt 200 ] || continue
    if [ -n "$previous" ] && [ "$(compare -metric AE "$tmp/now.png" "$previous" null: 2>&1)" = 0 ]; then
      cp "$tmp/now.png" "$shot"
      exit 0
    fi
    cp "$tmp/now.png" "$tmp/before.png"
    previous=$tmp/before.png
  done
  echo "check-windows-zip: quandor.exe --simulate showed no launcher within 180 s" >&2
  [ ! -e "$tmp/now.png" ] || cp "$tmp/now.png" "${shot%.png}-failed.png"
  cat "$tmp/quandor.log" >&2
  exit 1
' check "$shot" "$tmp"
echo "check-windows-zip: the launcher, from the zip in a fresh prefix: $shot"
