#!/usr/bin/env bash
# Builds the benchmark programs of the `release` preset, runs every one of them, then prints each figure beside its
# baseline from the same run with their ratio (scripts/benchmark-report.py explains the naming convention that
# marks a baseline), and each whole against the sum of its parts (ExtensionServiceBench's suggestion call). Arguments are passed to every benchmark program, e.g. --benchmark_repetitions=3 (the report
# then uses the medians) or --benchmark_filter=LogCall.
# JOBS sets the build's parallelism (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release --target benchmarks -j "${JOBS:-4}"

results=build/release/benchmark-results
rm -rf "$results"
mkdir -p "$results"
status=0
found=0
while IFS= read -r program; do
  [ -n "$program" ] || continue
  found=1
  name=$(basename "$program")
  echo "== $name"
  if ! "$program" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"; then
    echo "$name failed" >&2
    status=1
  fi
done < <(sort build/release/benchmark-programs.txt)
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs in build/release/benchmark-programs.txt" >&2
  exit 1
fi
shopt -s nullglob
reports=("$results"/*.json)
if [ ${#reports[@]} -gt 0 ]; then
  echo
  echo "== Every figure beside its baseline (ratios: time below 1 and rates above 1 are better than the baseline)"
  python3 scripts/benchmark-report.py "${reports[@]}"
fi
exit "$status"
