#!/bin/bash
# Tells after ctest's summary why each skipped test was skipped, since ctest
# shows the output of failed tests only: GoogleTest's GTEST_SKIP message, or
# the "[  SKIPPED ] reason" line of a packaging check. It reads the log that
# ctest has just written, and never fails the run.
# Usage: skipped.sh BUILD_DIR
set -u
# While ctest runs the post-test command its log is still LastTest*.log.tmp,
# complete up to its last line; the newest one is that of this run.
# shellcheck disable=SC2012 # the names are ctest's own, without blanks
log=$(cd "$1/Testing/Temporary" 2>/dev/null &&
    ls -t LastTest.log.tmp LastTest_*.log.tmp LastTest.log LastTest_*.log 2>/dev/null | head -n 1)
[[ -n $log ]] || exit 0
log=$1/Testing/Temporary/$log
awk '
    /^[0-9]+\/[0-9]+ Testing: / {
        name = $0
        sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
        sub(/  # GetParam\(\) = .*/, "", name)
        message = ""; marked = ""; inside = 0
        next
    }
    inside && /^\[  SKIPPED \]/ { inside = 0; next }
    inside { message = message (message == "" ? "" : " ") $0; next }
    /: Skipped$/ { inside = 1; next }
    marked == "" && /^\[  SKIPPED \] / { marked = substr($0, 14) }
    /^Skip regular expression found in output/ {
        if (message == "") message = marked
        if (message == "") message = "(no reason given)"
        if (!told++) print "\nWhy tests were skipped:"
        print "\t" name ": " message
    }
' "$log"
exit 0
