#!/usr/bin/env bash
# valgrind over typical runs: encode, decode, help and failures. Any invalid
# access or leak is logged (and makes valgrind exit with 1); each run must
# log nothing and end with the program's own status.
# DRIMBLESIG_PROGRAM: the program to check (default: a plain build in
# build-fuzz-plain, brought up to date here).
set -euo pipefail

# shellcheck source=fuzz/lib.sh
source "$(dirname "$0")/lib.sh"
plain_program
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# check NAME EXPECTED-STATUS STDIN-FILE ARGS...
check() {
  local name=$1 expected=$2 input=$3
  shift 3
  local status=0
  valgrind -q --error-exitcode=1 --leak-check=full --show-leak-kinds=definite,indirect \
    --errors-for-leak-kinds=definite,indirect --log-file="$work/$name.vg" \
    "$program" "$@" < "$input" > "$work/$name.out" 2> "$work/$name.err" || status=$?
  if [ "$status" -ne "$expected" ] || [ -s "$work/$name.vg" ]; then
    echo "valgrind $name: FAILED (status $status, expected $expected)"
    cat "$work/$name.vg" "$work/$name.err"
    failed=1
  else
    echo "valgrind $name: clean"
  fi
}

printf 'a message of some length, to be padded\n' > "$work/message"
: > "$work/empty"
check encode 0 "$work/message"
check decode 0 "$work/encode.out" --decode
head -c "$(stat -c %s "$work/message")" "$work/decode.out" | cmp - "$work/message" ||
  { echo "valgrind decode: wrong message"; failed=1; }
check encode-to-file 0 "$work/message" --nopad --sep --output "$work/block.txt"
check help 0 "$work/empty" --help
check missing-input 42 "$work/empty" "$work/no-such-file"
check message-too-long 1 "$work/message" --cols 18 --lines 1
exit "$failed"
