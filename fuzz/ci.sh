#!/usr/bin/env bash
# Continuous-integration checks for bad input and faults:
#   1. the test suite built with AddressSanitizer and UBSan, under ctest (all
#      but the packaging checks, which the plain build's suite runs);
#   2. each libFuzzer target for a bounded time (FUZZ_SECONDS, default 60),
#      printing how many executions it ran;
#   3. a 1 GiB text streamed through the decoder, with its peak resident memory;
#   4. valgrind on typical runs (fuzz/valgrind.sh).
# Exits non-zero on the first failure. Settings from the environment:
# FUZZ_SECONDS, STREAM_MIB (1024), STREAM_RSS_LIMIT_KB (8192),
# FUZZ_CXX_FLAGS (extra compiler flags for the clang build) and
# DRIMBLESIG_PROGRAM (a plain build of the program for steps 3 and 4, made in
# build-fuzz-plain if not given).
set -euo pipefail

# shellcheck source=fuzz/lib.sh
source "$(dirname "$0")/lib.sh"
fuzz_seconds=${FUZZ_SECONDS:-60}
stream_mib=${STREAM_MIB:-1024}
rss_limit_kb=${STREAM_RSS_LIMIT_KB:-8192}
jobs=$(nproc)
sanitize_dir=$root/build-fuzz-sanitize
fuzz_dir=$root/build-fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }

sanitizer_suite() {
  step "test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  configure "$sanitize_dir" -DDRIMBLESIG_SANITIZE=ON -DDRIMBLESIG_TESTS=ON
  cmake --build "$sanitize_dir" -j "$jobs"
  # The packaging checks would only build and inspect the package once more.
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs" -LE package
}

build_fuzzers() {
  step "building the fuzz targets with clang++"
  build_fuzz_targets "$fuzz_dir" decode options roundtrip
}

# Runs one target; new inputs go to a scratch corpus, the committed seeds are
# only read.
start_fuzzer() {
  local name=$1
  mkdir -p "$work/corpus-$name" "$work/artifacts"
  fuzz_target "$name" "$fuzz_dir" "$fuzz_seconds" "$work/artifacts/$name-" "$work/$name.log" \
    "$work/corpus-$name" "$root/fuzz/corpus/$name"
}

run_fuzzers() {
  step "fuzzing each target for $fuzz_seconds s"
  local name pids=() failed=0
  for name in decode options roundtrip; do
    start_fuzzer "$name" &
    pids+=($!)
  done
  local i=0
  for name in decode options roundtrip; do
    if ! wait "${pids[$i]}"; then
      failed=1
      echo "${name}_fuzz FAILED; the end of its log:"
      tail -n 40 "$work/$name.log"
      ls "$work/artifacts"/"$name"-* 2> /dev/null | while read -r file; do
        mkdir -p "$fuzz_dir/findings"
        cp "$file" "$fuzz_dir/findings/"
        echo "reproducer kept: build-fuzz/findings/$(basename "$file")"
      done
    fi
    local runs
    runs=$(executions "$work/$name.log")
    echo "${name}_fuzz: ${runs:-?} executions in $fuzz_seconds s"
    i=$((i + 1))
  done
  return "$failed"
}

# The same 1 MiB of mail (a block, a line of 200 kB, prose) over and over: the
# decoder must give the block's message once per MiB and keep its memory small.
stream_check() {
  step "decoding a $stream_mib MiB stream"
  plain_program
  local message='stream check'$'\001'
  printf '%s' "$message" | "$program" --nopad > "$work/block"
  {
    cat "$work/block"
    head -c 200000 /dev/zero | tr '\0' x
    echo
  } > "$work/head"
  local fill=$((1048576 - $(stat -c %s "$work/head")))
  {
    cat "$work/head"
    yes 'Lorem ipsum dolor sit amet, consectetur adipiscing elit.' | head -c $((fill - 1)) || true
    echo
  } > "$work/chunk"
  local i
  for ((i = 0; i < stream_mib; i++)); do cat "$work/chunk"; done |
    /usr/bin/time -v "$program" -d > "$work/stream.out" 2> "$work/time.log"
  for ((i = 0; i < stream_mib; i++)); do printf '%s' "$message"; done > "$work/stream.expected"
  cmp "$work/stream.out" "$work/stream.expected"
  local rss
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.log")
  echo "peak resident memory: $rss kB for $stream_mib MiB (limit $rss_limit_kb kB)"
  [ "$rss" -le "$rss_limit_kb" ]
}

valgrind_runs() {
  step "valgrind on typical runs"
  if ! command -v valgrind > /dev/null; then
    echo "valgrind is not installed; skipped"
    return 0
  fi
  DRIMBLESIG_PROGRAM=$program bash "$root/fuzz/valgrind.sh"
}

sanitizer_suite
build_fuzzers
run_fuzzers
stream_check
valgrind_runs
step "all checks passed"
