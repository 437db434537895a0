#!/usr/bin/env bash
# Sets up the Windows cross-build (CMake preset "mingw"): Debian's mingw-w64
# compilers and wine from apt, then the libraries the programs and the tests
# need, built for Windows:
#   - in build/mingw-prefix: GoogleTest from the distribution's source in
#     /usr/src/googletest; CLI11 and nlohmann-json, header-only, linked into
#     the prefix so that /usr/include (whose glibc headers would shadow
#     mingw's) is never searched; hidapi from the distribution's source;
#   - in build/mingw-qt: Qt's base modules (Core, Gui, Widgets, Test and the
#     Windows platform plugin) from the distribution's qt6-base source, the
#     same version as the Linux Qt, whose moc, rcc and uic serve as the host
#     tools, compiled by clang for mingw-w64's runtime
#     (cmake/mingw-w64-x86_64-clang.cmake says why and how). Shared
#     libraries: see docs/building.md's Licences for why.
# Source packages come through a deb-src entry in a temporary sources file
# that only this script's apt calls read and that is removed again.
#
# The parts can be asked for one by one, as arguments: "tools" (the apt
# packages), "deps" (GoogleTest, CLI11, nlohmann-json, hidapi) and "qt"; with
# none, all three in that order. "deps" and "qt" need the tools, and may run
# at the same time (scripts/test-windows.sh builds the programs' parts that
# do not need Qt while Qt builds).
#
# Runs only what is missing: each part keeps a stamp, and Qt's stamp holds the
# source version, both compilers, the CMake files of ours that Qt's build
# reads and every configure option, so a second run with the same ones does
# nothing. GoogleTest and hidapi compile through ccache; Qt does not (see
# below).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=$root/build/mingw-prefix
work=$root/build/mingw-deps
qt_prefix=$root/build/mingw-qt
toolchain=$root/cmake/mingw-w64-x86_64.cmake
qt_toolchain=$root/cmake/mingw-w64-x86_64-clang.cmake
qt_project_include=$root/cmake/qt-unity.cmake
stamp=$prefix/.complete-2

# Paths relative to the clone in ccache's keys, so that another clone on the
# same machine (CI's) reuses what this one compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=1

parts=("$@")
[ $# -gt 0 ] || parts=(tools deps qt)
for part in "${parts[@]}"; do
  case $part in
    tools | deps | qt) ;;
    *) echo "setup-mingw: unknown part \"$part\" (tools, deps or qt)" >&2; exit 2 ;;
  esac
done
wanted() { [[ " ${parts[*]} " == *" $1 "* ]]; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The -posix compilers: the -win32 threading variant lacks std::mutex and std::thread.
# Qt's host tools (moc, rcc, uic) are the Linux Qt's own; clang compiles Qt.
# CLI11 and nlohmann-json are header-only: the Linux packages' headers serve.
packages=(g++-mingw-w64-x86-64-posix clang wine wine64 dpkg-dev googletest ccache ninja-build cmake
  qt6-base-dev qt6-base-dev-tools libcli11-dev nlohmann-json3-dev fonts-wine zip unzip xvfb xauth
  imagemagick)
if wanted tools; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

ccache_launcher=()
command -v ccache >/dev/null && ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

cross_build() {  # toolchain file, source folder, build folder, install prefix, CMake options...
  local chain=$1 src=$2 bin=$3 dest=$4
  shift 4
  cmake -S "$src" -B "$bin" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$chain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" "$@" >/dev/null
  cmake --build "$bin" -j2 >/dev/null
  cmake --install "$bin" >/dev/null
}

# Downloads a source package of the suite the machine runs into a folder.
fetch_source() {  # package[=version], folder
  local package=$1 dest=$2 suite uri keyring sources
  . /etc/os-release
  suite=${VERSION_CODENAME:?no release name in /etc/os-release}
  uri=$(awk -v s="$suite" '
    /^URIs:/ { u = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s && u != "") { print u; exit } }
    $1 == "deb" { for (i = 2; i <= NF; i++) if ($i == s) { w = $(i-1); print w; exit } }
  ' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | head -n1)
  [ -n "$uri" ] || { echo "setup-mingw: no apt source for $suite found" >&2; exit 1; }
  keyring=/usr/share/keyrings/${ID}-archive-keyring.gpg
  sources=$(mktemp --suffix=.sources)
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $suite"
    echo "Components: main"
    [ -r "$keyring" ] && echo "Signed-By: $keyring"
  } >"$sources"
  local apt_src=(-o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts=- -o APT::Get::List-Cleanup=0)
  # One download at a time: "apt-get update" fails at once when another
  # holds the lists' lock, and "deps" and "qt" may run together.
  mkdir -p "$root/build"
  if ! (flock 9 && "${sudo[@]}" apt-get "${apt_src[@]}" update -qq &&
        mkdir -p "$dest" && cd "$dest" && apt-get "${apt_src[@]}" source --download-only -qq "$package"
       ) 9>"$root/build/.apt-source.lock"; then
    rm -f "$sources"
    echo "setup-mingw: could not download the source of $package" >&2
    exit 1
  fi
  rm -f "$sources"
}

if wanted deps && [ ! -e "$stamp" ]; then
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix/include" "$prefix/share/cmake" "$work"

  echo "setup-mingw: GoogleTest"
  cross_build "$toolchain" /usr/src/googletest "$work/googletest" "$prefix" "${ccache_launcher[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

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
  fetch_source hidapi "$work"
  orig=$(ls "$work"/hidapi_*.orig.tar.* | head -n1)
  mkdir -p "$work/hidapi-src"
  tar -xf "$orig" -C "$work/hidapi-src" --strip-components=1

  echo "setup-mingw: hidapi for Windows"
  cross_build "$toolchain" "$work/hidapi-src" "$work/hidapi" "$prefix" "${ccache_launcher[@]}" -DBUILD_SHARED_LIBS=OFF
  mkdir -p "$prefix/licenses/hidapi"
  cp "$work/hidapi-src"/LICENSE*.txt "$prefix/licenses/hidapi/"
  touch "$stamp"
fi

wanted qt || exit 0

# Qt for Windows. The source is the version of the Linux Qt whose tools build
# it (the host's own, where another architecture's Qt is installed beside it);
# what differs from Qt's defaults is listed here and nowhere else.
qt_version=$(dpkg-query -W -f='${source:Version}' "qt6-base-dev:$(dpkg --print-architecture)")
qt_options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-clang-g++
  -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF
  # Optimised for size (clang's -Oz): a fifth less compile time than Qt's
  # usual -O3 for Core and Gui, and smaller DLLs; a window of a few dozen
  # widgets does not feel the difference.
  -DFEATURE_optimize_size=ON
  # Qt's libraries and its HarfBuzz as unity builds (the file says why).
  -DCMAKE_PROJECT_INCLUDE="$qt_project_include"
  # Debian's source drops the third-party wintab.h that tablet events need.
  -DFEATURE_tabletevent=OFF
  # With OpenGL off, dynamic GL would still pull in QOpenGLStaticContext.
  -DFEATURE_dynamicgl=OFF
  # Without Direct2D, Gui drops the DirectWrite font database that the
  # platform plugin still refers to; Direct2D 1.1 needs headers mingw lacks.
  -DFEATURE_direct2d=ON -DFEATURE_direct2d1_1=OFF
  -DFEATURE_freetype=OFF
  # What nothing of ours needs.
  -DFEATURE_pkg_config=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_sql=OFF
  -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
  # Widgets and Gui parts that neither the program nor its tests use (the
  # input dialog stays: the Windows style's header needs it).
  -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_dockwidget=OFF
  -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_wizard=OFF
  -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_lcdnumber=OFF -DFEATURE_dial=OFF -DFEATURE_splashscreen=OFF -DFEATURE_toolbox=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF
  -DFEATURE_datawidgetmapper=OFF -DFEATURE_commandlinkbutton=OFF
  -DFEATURE_syntaxhighlighter=OFF -DFEATURE_listwidget=OFF -DFEATURE_treewidget=OFF
  -DFEATURE_tablewidget=OFF -DFEATURE_undogroup=OFF -DFEATURE_undostack=OFF
  -DFEATURE_undocommand=OFF -DFEATURE_pdf=OFF -DFEATURE_textmarkdownreader=OFF
  -DFEATURE_textmarkdownwriter=OFF -DFEATURE_movie=OFF -DFEATURE_sessionmanager=OFF
  # The window tests use QtTest.
  -DFEATURE_testlib=ON
  # Qt's own copies of its third-party libraries, not the build machine's.
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
)
# The key: the source version, both compilers, the CMake files of ours that
# Qt's build reads (comments aside) and every option, with this clone's path
# left out so that other clones find the same key.
qt_key=$(printf '%s\n' "qt6-base $qt_version" "$(x86_64-w64-mingw32-g++-posix --version | head -n1)" \
  "$(clang --version | head -n1)" \
  "$(grep -hv '^ *#' "$qt_toolchain" "$toolchain" "$qt_project_include" | sha256sum | cut -c1-16)" \
  "${qt_options[@]//"$root"/CLONE}")
qt_stamp=$qt_prefix/.quandor-build
if [ -e "$qt_stamp" ] && [ "$(cat "$qt_stamp")" = "$qt_key" ]; then
  exit 0
fi
# A prefix built with the same key by another clone on this machine (CI's
# fresh clones) is copied, not built again; QUANDOR_QT_CACHE= turns this off.
qt_cache=${QUANDOR_QT_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/quandor/mingw-qt-$(sha256sum <<<"$qt_key" | cut -c1-16)}
if [ -n "$qt_cache" ] && [ -e "$qt_cache/.quandor-build" ] && [ "$(cat "$qt_cache/.quandor-build")" = "$qt_key" ]; then
  rm -rf "$qt_prefix"
  cp -a "$qt_cache" "$qt_prefix"
  echo "setup-mingw: Qt for Windows copied from $qt_cache"
  exit 0
fi

start=$SECONDS
qt_work=$root/build/mingw-qt-work
rm -rf "$qt_prefix" "$qt_work"
echo "setup-mingw: Qt $qt_version source"
fetch_source "qt6-base=$qt_version" "$qt_work"
dpkg-source -x "$qt_work"/qt6-base_*.dsc "$qt_work/src" >/dev/null

echo "setup-mingw: Qt for Windows (the first time about 9 minutes on two cores)"
# Not through ccache: Qt compiles with precompiled headers of 17 to 36 MB,
# which ccache would hash again for every compile (with g++'s, of 90 MB and
# more, that cost minutes per build), and a change of the options above
# changes the configuration headers inside them, so that nothing would be
# found again. The copy kept below serves the next clone instead.
cross_build "$qt_toolchain" "$qt_work/src" "$qt_work/build" "$qt_prefix" "${qt_options[@]}"

# The compiler's runtime, which the Qt libraries and the desktop program take
# as DLLs: one folder holds every DLL the programs need.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
cp "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
  /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$qt_prefix/bin/"
# The licence texts that go with the programs.
mkdir -p "$qt_prefix/licenses"
cp "$qt_work/src/LICENSES/"*.txt "$qt_prefix/licenses/" 2>/dev/null || true
cp "$qt_work/src/debian/copyright" "$qt_prefix/licenses/qt6-base-debian-copyright.txt"
echo "Built from Debian's qt6-base source package, version $qt_version." >"$qt_prefix/licenses/VERSION.txt"
rm -rf "$qt_work"
printf '%s\n' "$qt_key" >"$qt_stamp"
if [ -n "$qt_cache" ]; then
  rm -rf "$qt_cache" "$qt_cache.new"
  mkdir -p "$(dirname "$qt_cache")"
  cp -a "$qt_prefix" "$qt_cache.new" && mv "$qt_cache.new" "$qt_cache"
fi
echo "setup-mingw: Qt for Windows built in $((SECONDS - start)) s"
