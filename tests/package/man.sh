#!/bin/bash
# Renders the manual page without warnings and checks that it covers the
# program as its help text describes it.
# Usage: man.sh GROFF MANPAGE PROGRAM
set -u
groff=$1 page=$2 program=$3
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool "$groff" groff-base

warnings=$("$groff" -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about $page:
$warnings"

# Very long lines so that no phrase is broken or hyphenated.
text=$("$groff" -man -Tascii -P-cbou -rLL=5000n "$page" 2>&1)
flat=$(tr -s ' \n' '  ' <<<"$text")
has() { grep -qF -- "$1" <<<"$flat" || fail "the page never says: $1"; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' DIAGNOSTICS ENVIRONMENT FILES \
    EXAMPLES CAVEATS; do
    grep -qx "$section" <<<"$text" || fail "no section $section"
done

# Every option of the help text has an entry of its own.
options=$(help_options "$program")
[[ $(wc -l <<<"$options") == 10 ]] || fail "the help text does not list ten options"
while read -r short long; do
    grep -qE -- "^ +$short( [a-z]+)?, $long(=[a-z]+)?$" <<<"$text" ||
        fail "no entry for $short, $long"
done <<<"$options"

has "\"$(default_comment "$program")\""
for number in 401 418 442 443 454 464 466 467 853; do
    grep -qE "^ +$number +[a-z]" <<<"$text" || fail "failure $number is not explained"
done
for status in 0 1 42; do
    grep -qE "^ +$status +[A-Z]" <<<"$text" || fail "exit status $status is not explained"
done
for phrase in 'invalid number' 'message too long' 'internal error' \
    'Please type your message. Give ^D when done.' 'Found Drimble Signature:' \
    POSIXLY_CORRECT /dev/urandom /dev/random "\$48" '16#48'; do
    has "$phrase"
done
finish man
