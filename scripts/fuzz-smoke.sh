#!/usr/bin/env bash
# Runs every libFuzzer harness of the fuzz build for a short while, seeded
# from fuzz/corpus/<target>/, as many at a time as there are cores, and fails
# when one finds something (starting no more after that).
#   scripts/fuzz-smoke.sh [SECONDS]   (25 each by default)
# New inputs go to build/fuzz/fuzz-work/<target>/ and findings to
# build/fuzz/fuzz-work/artifacts/; the corpus in the repository is only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
bin=build/fuzz/fuzz
work=build/fuzz/fuzz-work
mkdir -p "$work/artifacts"

shopt -s nullglob
harnesses=("$bin"/*_fuzz)
if [ ${#harnesses[@]} -eq 0 ]; then
  echo "fuzz-smoke: no harnesses in $bin; build them with: cmake --preset fuzz && cmake --build --preset fuzz" >&2
  exit 1
fi
# One harness: fails with its log's end when it found something.
smoke() {
  local harness=$1 name corpus log runs cov
  name=$(basename "$harness" _fuzz)
  corpus=fuzz/corpus/$name
  log=$work/$name.log
  if ! "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/artifacts/$name-" -print_final_stats=1 \
      "$work/$name" "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz-smoke: $name found a problem; the input is in $work/artifacts/" >&2
    return 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "fuzz-smoke: $name: ${runs:-?} runs in ${seconds} s, ${cov:-cov: ?}, nothing found"
}

for harness in "${harnesses[@]}"; do
  name=$(basename "$harness" _fuzz)
  if [ ! -d "fuzz/corpus/$name" ]; then
    echo "fuzz-smoke: $name has no seed corpus in fuzz/corpus/$name" >&2
    exit 1
  fi
  mkdir -p "$work/$name"
done

# Each harness runs single-threaded: as many at a time as there are cores,
# each for its full time.
jobs=$(nproc 2>/dev/null || echo 1)
running=0
status=0
for harness in "${harnesses[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  [ $status -eq 0 ] || break
  smoke "$harness" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
