#!/usr/bin/env bash
# Installs what building and testing need, from the distribution's packages,
# and only what is missing. Debian 12 and Ubuntu 22.04 or later.
set -euo pipefail

required=(
  g++ cmake ninja-build pkgconf
  qt6-base-dev libhidapi-dev libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev pybind11-dev python3-pytest python3-venv python3-wheel-whl
  xvfb xauth dpkg-dev file clang-format srecord ccache help2man
  qemu-system-x86 busybox-static cpio
)
# Nice to have: the fuzzing runtime; skipped where the distribution names it otherwise.
optional=(clang libclang-rt-14-dev)

missing=()
for p in "${required[@]}" "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "setup: please install these packages by hand: ${missing[*]}" >&2
  exit 1
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
installable=()
for p in "${missing[@]}"; do
  if apt-cache show "$p" >/dev/null 2>&1; then
    installable+=("$p")
  elif [[ " ${required[*]} " == *" $p "* ]]; then
    echo "setup: required package $p is not available from apt" >&2
    exit 1
  else
    echo "setup: optional package $p not available, skipped" >&2
  fi
done
[ ${#installable[@]} -eq 0 ] || "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${installable[@]}"
