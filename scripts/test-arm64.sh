#!/usr/bin/env bash
# The Linux arm64 (aarch64) build: quandorctl, the desktop program and the
# Python module cross-built with Debian's cross compilers, the core's, the
# command line's and the module's tests run under qemu-user, and the arm64
# Debian package made and checked as the host's is (scripts/check-package.sh).
#
# The build is a unity build without debug info, and leaves out what it does
# not run: the benchmarks, the USB step's gadget and the window tests (the
# desktop program is built for the package, and started there once).
#
#   scripts/test-arm64.sh [build|test]
#
# does both parts unless one is named: the test command builds beside the
# USB step's guest and runs the tests once the guest is done.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/arm64
part=${1:-all}
case $part in
  build | test | all) ;;
  *) echo "usage: scripts/test-arm64.sh [build|test]" >&2; exit 2 ;;
esac

scripts/setup-arm64.sh

# Tests that start another program (quandorctl, the simulator's state file
# tests) need the kernel to hand an arm64 program to qemu-user.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
  if [ -w "$binfmt/register" ]; then
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
  fi
  [ -e "$binfmt/qemu-aarch64" ] || {
    echo "test-arm64: arm64 programs cannot run here: register qemu-user's handler as root" \
      "(mount binfmt_misc on $binfmt, then write /usr/lib/binfmt.d/qemu-aarch64.conf to $binfmt/register)" >&2
    exit 1
  }
fi

# An arm64 Python for the module's tests: Debian's interpreter, unpacked and
# not installed (installing python3:arm64 would take the host's python3
# away). With PYTHONHOME=/usr it takes the system's standard library and
# pytest, which are the same on every architecture.
python=$PWD/build/arm64-python/usr/bin/python3.11
if [ ! -x "$python" ]; then
  rm -rf build/arm64-python.tmp
  mkdir -p build/arm64-python.tmp
  (cd build/arm64-python.tmp && apt-get download -q python3.11-minimal:arm64 >/dev/null)
  dpkg-deb -x build/arm64-python.tmp/python3.11-minimal_*_arm64.deb build/arm64-python.tmp/root
  rm -rf build/arm64-python
  mv build/arm64-python.tmp/root build/arm64-python
  rm -rf build/arm64-python.tmp
fi

if [ "$part" != test ]; then
  cmake --preset arm64 -DQUANDOR_TARGET_PYTHON="$python" >/dev/null
  nice -n 5 cmake --build --preset arm64
fi
if [ "$part" != build ]; then
  ctest --preset arm64 -j2
  scripts/check-package.sh "$build" "$python"
fi
