#!/usr/bin/env bash
# Longer fuzzing by hand: builds the targets (as .ci/faults does) and runs
# them side by side for SECONDS each (default 3600), keeping the corpus they
# grow in build-fuzz/corpus-<target> for the next run.
#   bash fuzz/long.sh [SECONDS] [TARGET...]
# Reproducers of crashes, leaks or hangs land in build-fuzz/findings/.
set -euo pipefail

# shellcheck source=fuzz/lib.sh
source "$(dirname "$0")/lib.sh"
seconds=${1:-3600}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(decode options roundtrip mail); fi
dir=$root/build-fuzz

build_fuzz_targets "$dir" "${targets[@]}"
mkdir -p "$dir/findings"

pids=()
for name in "${targets[@]}"; do
  mkdir -p "$dir/corpus-$name"
  fuzz_target "$name" "$dir" "$seconds" "$dir/findings/$name-" "$dir/$name-long.log" \
    "$dir/corpus-$name" "$root/fuzz/corpus/$name" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for name in "${targets[@]}"; do
  runs=$(executions "$dir/$name-long.log")
  echo "${name}_fuzz: ${runs:-?} executions (log: build-fuzz/$name-long.log)"
done
ls "$dir/findings"
exit "$status"
