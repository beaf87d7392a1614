#!/bin/bash
# Renders the manual page of drimblesig or drimblesig-mail without warnings
# and checks that it covers the program as its help text describes it.
# Usage: man.sh GROFF MANPAGE PROGRAM VERSION
set -u
groff=$1 page=$2 program=$3 version=$4
name=$(basename "$program")
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool "$groff" groff-base

# The installed page is configured from doc/$name.1: it names the
# project's version and the full date of its last change.
title=$(grep '^\.TH ' "$page")
if [[ $title =~ ^\.TH\ ${name^^}\ 1\ ([0-9]{4}-[0-9]{2}-[0-9]{2})\ \"DrimbleSig\ ([^\"]*)\"\ \"User\ Commands\"$ ]]; then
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

case $name in
    drimblesig)
        sections=(NAME SYNOPSIS DESCRIPTION OPTIONS 'EXIT STATUS' DIAGNOSTICS ENVIRONMENT FILES
                  EXAMPLES CAVEATS 'SEE ALSO')
        options=$(help_options "$program")
        [[ $(wc -l <<<"$options") == 10 ]] || fail "the help text does not list ten options"
        statuses=(0 1 42)
        ;;
    drimblesig-mail)
        [[ $("$program" --version | head -n 1) == "drimblesig-mail (DrimbleSig) $version" ]] ||
            fail "--version does not name version $version"
        sections=(NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT 'EXIT STATUS' DIAGNOSTICS EXAMPLES
                  CAVEATS 'SEE ALSO')
        options=$("$program" --help | sed -n 's/^  \(-[A-Za-z]\), \(--[a-z-]*\).*/\1 \2/p; s/^      \(--[a-z-]*\).*/- \1/p')
        [[ $(wc -l <<<"$options") -ge 11 ]] || fail "the help text lists fewer options than expected"
        statuses=(0 1 2)
        ;;
    *)
        fail "no page of $name is known"
        finish man
        ;;
esac

for section in "${sections[@]}"; do
    grep -qx "$section" <<<"$text" || fail "no section $section"
done

# Every option of the help text has an entry of its own; one without a
# short form ("-" in the list) by its long form alone.
while read -r short long; do
    if [[ $short == - ]]; then
        grep -qE -- "^ +$long(=[a-z]+)?( |$)" <<<"$text" || fail "no entry for $long"
    else
        grep -qE -- "^ +$short( [a-z]+)?, $long(=[a-z]+)?$" <<<"$text" ||
            fail "no entry for $short, $long"
    fi
done <<<"$options"

for status in "${statuses[@]}"; do
    grep -qE "^ +$status +[A-Z]" <<<"$text" || fail "exit status $status is not explained"
done

case $name in
    drimblesig)
        has "\"$(default_comment "$program")\""
        for number in 401 418 442 443 454 464 466 467 853; do
            grep -qE "^ +$number +[a-z]" <<<"$text" || fail "failure $number is not explained"
        done
        for phrase in 'invalid number' 'message too long' 'internal error' \
            'Please type your message. Give ^D when done.' 'Found Drimble Signature:' \
            POSIXLY_CORRECT /dev/urandom /dev/random "\$48" '16#48' '=3D' 'drimblesig-mail(1)'; do
            has "$phrase"
        done
        # The examples that show their output print exactly that.
        check_transcripts "$program" "$text" 7
        ;;
    drimblesig-mail)
        for field in source mail message_id from date subject part content_type line quoted data text; do
            grep -qE "^ +([a-z_]+, )*$field(,|$| )" <<<"$text" ||
                fail "the JSON field $field is not explained"
        done
        for phrase in "\"http://tulk.sig \"" format=flowed multipart/alternative \
            "drimblesig-mail: box.mbox: No such file or directory" \
            "box.mbox: mail 3: - | - | Lunch | running late" Maildir++ \
            /usr/share/doc/drimblesig-mail/; do
            has "$phrase"
        done
        ;;
esac
finish man
