#!/usr/bin/env bash
# The quandor Python package, as a user of a virtual environment meets it,
# offline: `pip install .` from the clone into a fresh venv, and the wheel
# (made into build/wheel) installed into another with `pip install
# --no-index`. There the README's one-liner, the type stub and its marker,
# the licence in the metadata, then the module's tests (and through them
# docs/program_row.py) against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/wheel
fail() { echo "check-wheel: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
# No package index: pip's isolated build takes setuptools and wheel from the
# system's copies of them (python3-setuptools-whl, python3-wheel-whl).
offline=(--no-index --find-links /usr/share/python-wheels)

/usr/bin/python3 -m venv "$out/build-venv"
"$out/build-venv/bin/pip" install -q "${offline[@]}" . || fail "pip install . failed"
"$out/build-venv/bin/pip" wheel -q "${offline[@]}" --no-deps -w "$out" . || fail "pip wheel . failed"
wheel=$(ls "$out"/quandor-*.whl)

/usr/bin/python3 -m venv "$out/venv"
"$out/venv/bin/pip" install --no-index -q "$wheel" || fail "pip install --no-index $(basename "$wheel") failed"
id=$(cd "$out" && venv/bin/python -c \
  "import quandor; a = quandor.open(simulate='id=3'); print(a.identify().id)") ||
  fail "the installed package does not import or identify"
[ "$id" = 3 ] || fail "the installed package found servo '$id', not 3"
package=$(cd "$out" && venv/bin/python -c "import os, quandor; print(os.path.dirname(quandor.__file__))")
[[ $package == "$PWD/$out/venv/"* ]] || fail "quandor was imported from $package, not from the venv"
for f in __init__.pyi py.typed; do
  [ -f "$package/$f" ] || fail "the package has no $f"
done
meta=$(echo "$out"/venv/lib/python3*/site-packages/quandor-*.dist-info)
grep -qx 'License: MIT' "$meta/METADATA" || fail "the package's metadata names no MIT licence"
[ -f "$meta/LICENSE" ] || fail "the package carries no LICENSE"

# The module's tests against the installed package (QUANDOR_PYTHON_PATH
# unset), in a venv that also sees the system's pytest.
/usr/bin/python3 -m venv --system-site-packages "$out/test-venv"
"$out/test-venv/bin/pip" install --no-index -q "$wheel"
(cd "$out" && env -u QUANDOR_PYTHON_PATH PYTHONDONTWRITEBYTECODE=1 \
  test-venv/bin/python -m pytest -q -p no:cacheprovider "$OLDPWD/tests/python") ||
  fail "the module's tests failed against the installed package"
echo "check-wheel: $(basename "$wheel") installs into a venv and passes the module's tests"
