#!/usr/bin/env bash
# Sets up the Windows cross-build (CMake preset "mingw"): Debian's mingw-w64
# compilers and wine from apt, then the libraries the core, quandorctl and the
# tests need, built for Windows into build/mingw-prefix:
#   - GoogleTest from the distribution's source in /usr/src/googletest;
#   - CLI11 and nlohmann-json, header-only, linked into the prefix so that
#     /usr/include (whose glibc headers would shadow mingw's) is never searched;
#   - hidapi from the distribution's source archive, through a deb-src entry in
#     a temporary sources file that is removed again.
# Runs only what is missing; a second run takes a moment.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=$root/build/mingw-prefix
work=$root/build/mingw-deps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
stamp=$prefix/.complete-1

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The -posix compilers: the -win32 threading variant lacks std::mutex and std::thread.
packages=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev googletest)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ -e "$stamp" ] && exit 0
rm -rf "$prefix" "$work"
mkdir -p "$prefix/include" "$prefix/share/cmake" "$work"

cross_build() {  # source folder, build folder, extra CMake options...
  local src=$1 bin=$2
  shift 2
  cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$bin" -j2 >/dev/null
  cmake --install "$bin" >/dev/null
}

echo "setup-mingw: GoogleTest"
cross_build /usr/src/googletest "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

echo "setup-mingw: CLI11 and nlohmann-json headers"
ln -sfn /usr/include/CLI "$prefix/include/CLI"
ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
for package in CLI11 nlohmann_json; do
  # The package files find their headers two folders above their own.
  mkdir -p "$prefix/share/cmake/$package"
  for f in /usr/share/cmake/"$package"/*.cmake; do
    ln -sfn "$f" "$prefix/share/cmake/$package/"
  done
done

echo "setup-mingw: hidapi source"
# A deb-src entry for the suite the machine runs, in a sources file of its own
# that only this script's apt calls read; removed again on the way out.
. /etc/os-release
suite=${VERSION_CODENAME:?no release name in /etc/os-release}
uri=$(awk -v s="$suite" '
  /^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s && u != "") { print u; exit } }
  $1 == "deb" { for (i = 2; i <= NF; i++) if ($i == s) { w = $(i-1); print w; exit } }
' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n1)
[ -n "$uri" ] || { echo "setup-mingw: no apt source for $suite found" >&2; exit 1; }
keyring=/usr/share/keyrings/${ID}-archive-keyring.gpg
sources=$(mktemp --suffix=.sources)
trap 'rm -f "$sources"' EXIT
{
  echo "Types: deb-src"
  echo "URIs: $uri"
  echo "Suites: $suite"
  echo "Components: main"
  [ -r "$keyring" ] && echo "Signed-By: $keyring"
} >"$sources"
apt_src=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=- -o APT::Get::List-Cleanup=0)
"${sudo[@]}" apt-get "${apt_src[@]}" update -qq
(cd "$work" && apt-get "${apt_src[@]}" source --download-only -qq hidapi)
rm -f "$sources"
orig=$(ls "$work"/hidapi_*.orig.tar.* | head -n1)
mkdir -p "$work/hidapi-src"
tar -xf "$orig" -C "$work/hidapi-src" --strip-components=1

echo "setup-mingw: hidapi for Windows"
cross_build "$work/hidapi-src" "$work/hidapi" -DBUILD_SHARED_LIBS=OFF

touch "$stamp"
