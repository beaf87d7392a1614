#!/bin/bash
# Runs the transcripts of the README, the "$ command" lines with the output
# shown under them, and checks that they print exactly that output.
# Usage: readme.sh README PROGRAM
set -u
readme=$1 program=$2
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"

[[ -r $readme ]] || { echo "FAIL: cannot read $readme" >&2; exit 1; }
grep -qx '## Getting the message back' "$readme" || fail "no section on getting the message back"
check_transcripts "$program" "$(cat "$readme")" 4
finish readme
