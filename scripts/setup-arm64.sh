#!/usr/bin/env bash
# Installs what the Linux arm64 (aarch64) cross-build and its tests need:
# Debian's cross compilers, the arm64 copies of the libraries beside the
# host's (multiarch), and qemu-user to run the arm64 programs here. Debian 12.
#
# python3-dev:arm64 is left out on purpose: apt would take the host's python3
# (and pip, venv, pytest and clang-format with it) away for it. The headers of
# libpython3-dev:arm64 are all the module's build needs; the tests run an
# arm64 interpreter unpacked from python3.11-minimal:arm64 (scripts/test-arm64.sh).
set -euo pipefail

required=(
  crossbuild-essential-arm64 qemu-user-static
  libhidapi-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  libpython3-dev:arm64 qt6-base-dev:arm64
)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
dpkg --print-foreign-architectures | grep -qx arm64 || "${sudo[@]}" dpkg --add-architecture arm64
missing=()
for p in "${required[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
export DEBIAN_FRONTEND=noninteractive
# The arm64 and amd64 copies of a library must be of one version, so the
# lists are fetched anew and apt may bring some of the host's packages up to
# the distribution's current ones.
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
