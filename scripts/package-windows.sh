#!/usr/bin/env bash
# Packs the Windows build (the "mingw" preset, already built) into
# build/mingw/quandor-VERSION-windows-x64.zip: quandor.exe, quandorctl.exe,
# every DLL they and Qt's Windows platform and style plugins import that is
# not part of Windows, the README as text and the licence texts.
#
# The DLLs are found by their imports, not by a list: each program and
# plugin's import table is read (objdump), a DLL found among Qt's libraries
# and the compiler's runtime goes into the zip and is read in turn, and one
# that Windows provides (wine ships the same set) stays out. A DLL that is
# neither stops the packing.
#
# Prints the zip's path.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/mingw
qt=$root/build/mingw-qt
deps=$root/build/mingw-prefix
objdump=x86_64-w64-mingw32-objdump
strip=x86_64-w64-mingw32-strip

windows_dlls=
for d in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/wine/x86_64-windows \
         /usr/lib64/wine/x86_64-windows; do
  [ -d "$d" ] && { windows_dlls=$d; break; }
done
[ -n "$windows_dlls" ] || { echo "package-windows: wine's Windows DLLs not found" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: build/mingw is not configured" >&2; exit 1; }
name=quandor-$version-windows-x64
stage=$build/package/$name
zip_path=$build/$name.zip
for program in app/quandor.exe cli/quandorctl.exe; do
  [ -f "$build/$program" ] || { echo "package-windows: $build/$program is not built" >&2; exit 1; }
done

rm -rf "$build/package" "$zip_path"
mkdir -p "$stage/platforms" "$stage/styles" "$stage/licenses"
cp "$build/app/quandor.exe" "$build/cli/quandorctl.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

imports() {  # the DLL names a PE file imports, in lower case
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]'
}

# Qt's libraries and the compiler's runtime, by lower-case name.
declare -A ours=()
for f in "$qt"/bin/*.dll; do
  base=$(basename "$f")
  ours[${base,,}]=$f
done

declare -A seen=()
queue=("$stage/quandor.exe" "$stage/quandorctl.exe" "$stage/platforms/qwindows.dll"
  "$stage/styles/qwindowsvistastyle.dll")
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  for dll in $(imports "$file"); do
    [ -n "${seen[$dll]:-}" ] && continue
    seen[$dll]=1
    if [ -n "${ours[$dll]:-}" ]; then
      cp "${ours[$dll]}" "$stage/"
      queue+=("$stage/$(basename "${ours[$dll]}")")
    elif [ -e "$windows_dlls/$dll" ] || [[ $dll == api-ms-win-* ]]; then
      :  # part of Windows
    else
      echo "package-windows: $(basename "$file") needs $dll, which is neither Qt's, the compiler's nor Windows'" >&2
      exit 1
    fi
  done
done
"$strip" --strip-unneeded "$stage"/*.exe "$stage"/*.dll "$stage"/platforms/*.dll "$stage"/styles/*.dll

# The README and the command line's reference, with Windows line ends so
# that every editor shows their lines.
sed 's/$/\r/' README.md >"$stage/README.txt"
sed 's/$/\r/' docs/cli.md >"$stage/COMMANDS.txt"
mkdir -p "$stage/licenses/qt" "$stage/licenses/hidapi" "$stage/licenses/mingw-w64"
# Qt's licence texts, but for its commercial licence, which is not ours.
find "$qt/licenses" -maxdepth 1 -type f ! -name 'LicenseRef-Qt-Commercial*' -exec cp {} "$stage/licenses/qt/" \;
cp "$deps"/licenses/hidapi/* "$stage/licenses/hidapi/"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/mingw-w64/gcc-runtime-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64/mingw-w64-copyright.txt"
cp LICENSE "$stage/licenses/LICENSE.txt"
cat >"$stage/licenses/README.txt" <<'EOF'
Quandor itself is under the MIT licence (LICENSE.txt).

Quandor for Windows uses these libraries, each under its own licence:

- Qt 6 (Core, Gui, Widgets and the Windows platform and style plugins), under
  the GNU Lesser General Public License version 3 (qt/LGPL-3.0-only.txt; the
  other texts in qt/ cover parts Qt includes). Qt is linked as the DLLs beside
  the programs (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll and the plugins): you
  may replace them with your own build of the same Qt version. The source of
  this build is Debian's qt6-base package, version in qt/VERSION.txt.
- hidapi, under the BSD licence (hidapi/LICENSE-bsd.txt; hidapi offers the
  choice of licences named in hidapi/LICENSE.txt). It is linked into both
  programs.
- The runtime of the GNU C++ compiler (libstdc++-6.dll, libgcc_s_seh-1.dll),
  under the GNU General Public License with the GCC Runtime Library
  Exception, and mingw-w64's winpthreads (libwinpthread-1.dll), under an
  MIT-style licence (mingw-w64/).
EOF
for f in "$stage"/licenses/*.txt "$stage"/licenses/*/*.txt; do sed -i 's/\r*$/\r/' "$f"; done

(cd "$build/package" && zip -q -r -X "$zip_path" "$name")
echo "$zip_path"
