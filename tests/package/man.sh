#!/bin/bash
# Renders the manual page without warnings and checks that it covers the
# program as its help text describes it.
# Usage: man.sh GROFF MANPAGE PROGRAM VERSION
set -u
groff=$1 page=$2 program=$3 version=$4
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool "$groff" groff-base

# The installed page is configured from doc/drimblesig.1: it names the
# project's version and the full date of its last change.
title=$(grep '^\.TH ' "$page")
if [[ $title =~ ^\.TH\ DRIMBLESIG\ 1\ ([0-9]{4}-[0-9]{2}-[0-9]{2})\ \"DrimbleSig\ ([^\"]*)\"\ \"User\ Commands\"$ ]]; then
    [[ ${BASH_REMATCH[2]} == "$version" ]] || fail "the title names version ${BASH_REMATCH[2]}, not $version"
    date -d "${BASH_REMATCH[1]}" >/dev/null 2>&1 || fail "the title's date ${BASH_REMATCH[1]} is no date"
else
    fail "unexpected title line: $title"
fi
placeholders=$(grep -n '@[A-Za-z_]*@' "$page") && fail "placeholders left in the page: $placeholders"

warnings=$("$groff" -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about $page:
$warnings"

# On an 80-column terminal no line runs over, examples and the sample
# failure line included: groff fills text to 78, but not the examples.
wide=$("$groff" -man -Tascii -P-cbou "$page" 2>&1 | awk 'length($0) > 80 { print length($0) ": " $0 }')
[[ -z $wide ]] || fail "lines wider than 80 columns:
$wide"

# Very long lines so that no phrase is broken or hyphenated.
text=$("$groff" -man -Tascii -P-cbou -rLL=5000n "$page" 2>&1)
flat=$(tr -s ' \n' '  ' <<<"$text")
has() { grep -qF -- "$1" <<<"$flat" || fail "the page never says: $1"; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' DIAGNOSTICS ENVIRONMENT FILES \
    EXAMPLES CAVEATS 'SEE ALSO'; do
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
    POSIXLY_CORRECT /dev/urandom /dev/random "\$48" '16#48' '=3D' 'drimblesig-mail(1)'; do
    has "$phrase"
done
# The examples that show their output print exactly that.
check_transcripts "$program" "$text" 7
finish man
