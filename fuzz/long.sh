#!/usr/bin/env bash
# Longer fuzzing by hand: builds the targets (as fuzz/ci.sh does) and runs
# them side by side for SECONDS each (default 3600), keeping the corpus they
# grow in build-fuzz/corpus-<target> for the next run.
#   bash fuzz/long.sh [SECONDS] [TARGET...]
# Reproducers of crashes, leaks or hangs land in build-fuzz/findings/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-3600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(decode options roundtrip); fi
dir=$root/build-fuzz

generator=()
if command -v ninja > /dev/null; then generator=(-G Ninja); fi
cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DDRIMBLESIG_FUZZ=ON -DDRIMBLESIG_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="${FUZZ_CXX_FLAGS:-}" > /dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"
mkdir -p "$dir/findings"

pids=()
for name in "${targets[@]}"; do
  mkdir -p "$dir/corpus-$name"
  max_len=4096
  if [ "$name" = decode ]; then max_len=8192; fi
  "$dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$dir/findings/$name-" \
    "$dir/corpus-$name" "$root/fuzz/corpus/$name" > "$dir/$name-long.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for name in "${targets[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$name-long.log")
  echo "${name}_fuzz: ${runs:-?} executions (log: build-fuzz/$name-long.log)"
done
ls "$dir/findings"
exit "$status"
