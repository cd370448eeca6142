#!/usr/bin/env bash
# Builds the `release` preset and runs every benchmark program under build/release/Benchmarks, then prints each
# figure beside its baseline with the ratio (scripts/benchmark-report.py explains the naming convention that marks a
# baseline). Arguments are passed to every benchmark program (e.g. --benchmark_filter=LogCall).
# JOBS sets the build's parallelism (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "${JOBS:-4}"

results=build/release/benchmark-results
rm -rf "$results"
mkdir -p "$results"
status=0
found=0
while IFS= read -r program; do
  found=1
  name=$(basename "$program")
  echo "== $name"
  if ! "$program" --benchmark_out="$results/$name.json" --benchmark_out_format=json "$@"; then
    echo "$name failed" >&2
    status=1
  fi
done < <(find build/release/Benchmarks -type f -perm -u+x -not -path '*/CMakeFiles/*' | sort)
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs under build/release/Benchmarks" >&2
  exit 1
fi
shopt -s nullglob
reports=("$results"/*.json)
if [ ${#reports[@]} -gt 0 ]; then
  python3 scripts/benchmark-report.py "${reports[@]}"
fi
exit "$status"
