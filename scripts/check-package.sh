#!/usr/bin/env bash
# Builds the Debian package from build/default and checks it as installed:
# extracted into a scratch folder, its quandorctl reads a simulated servo's
# settings, its Python module finds a simulated servo, its quandor answers --version on the offscreen platform, the
# manual page and the bash completion are where man and bash look, and apt
# resolves its dependencies (a simulated install).
#
#   scripts/check-package.sh [BUILD [PYTHON]]
#
# BUILD is build/default unless named; a cross-build's package (build/arm64)
# runs here through qemu-user, its Python module with PYTHON, the target's
# interpreter (scripts/test-arm64.sh unpacks one).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
python=$(realpath "${2:-/usr/bin/python3}")
rm -f "$build"/quandor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quandor_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

fail() { echo "check-package: $*" >&2; exit 1; }
for f in usr/bin/quandorctl usr/bin/quandor usr/share/man/man1/quandorctl.1.gz \
  usr/share/bash-completion/completions/quandorctl usr/lib/udev/rules.d/70-quandor-adapter.rules \
  usr/lib/python3/dist-packages/quandor.pyi usr/share/doc/quandor/copyright; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done

"$root/usr/bin/quandorctl" --simulate settings read >"$root/settings.txt" ||
  fail "quandorctl --simulate settings read failed"
grep -q . "$root/settings.txt" || fail "quandorctl --simulate settings read printed nothing"
# The module where Debian's python3 finds the system's packages; run from the
# scratch folder so that nothing of the build is on the path.
site="$root/usr/lib/python3/dist-packages"
ls "$site"/quandor.cpython-*.so >/dev/null 2>&1 || fail "the package has no Python module in $site"
id=$(cd "$root" && PYTHONHOME=/usr PYTHONPATH="$site" "$python" -c \
  "import quandor; a = quandor.open(simulate='id=3'); print(a.identify().id)") ||
  fail "the Python module does not import or identify"
[ "$id" = 3 ] || fail "the Python module found servo '$id', not 3"
where=$(cd "$root" && PYTHONHOME=/usr PYTHONPATH="$site" "$python" -c "import quandor; print(quandor.__file__)")
[[ $where == "$site"/* ]] || fail "python3 imported quandor from $where"
version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/quandor" --version) ||
  fail "quandor --version failed"
[[ $version == *"$(sed -n 's/^project(Quandor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"* ]] ||
  fail "quandor --version printed: $version"
zcat "$root/usr/share/man/man1/quandorctl.1.gz" | grep -q '^\.SS "quandorctl settings read"' ||
  fail "the manual page does not describe settings read"
bash -c 'source "$1"; complete -p quandorctl' _ \
  "$root/usr/share/bash-completion/completions/quandorctl" >/dev/null ||
  fail "the bash completion does not load"
grep -q '^License: MIT$' "$root/usr/share/doc/quandor/copyright" ||
  fail "the package's copyright file does not name the MIT licence"
apt-get install -s "$(realpath "$deb")" >"$root/apt.txt" 2>&1 ||
  { cat "$root/apt.txt" >&2; fail "apt cannot resolve the package's dependencies"; }
echo "check-package: $(basename "$deb") installs and runs"
