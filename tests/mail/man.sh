#!/bin/bash
# Renders the manual page of drimblesig-mail without warnings and checks
# that it covers the program as its help text describes it.
# Usage: man.sh GROFF MANPAGE PROGRAM VERSION
set -u
groff=$1 page=$2 program=$3 version=$4
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/../package/lib.sh"
need_tool "$groff" groff-base

title=$(grep '^\.TH ' "$page")
if [[ $title =~ ^\.TH\ DRIMBLESIG-MAIL\ 1\ ([0-9]{4}-[0-9]{2}-[0-9]{2})\ \"DrimbleSig\ ([^\"]*)\"\ \"User\ Commands\"$ ]]; then
    [[ ${BASH_REMATCH[2]} == "$version" ]] || fail "the title names version ${BASH_REMATCH[2]}, not $version"
    date -d "${BASH_REMATCH[1]}" >/dev/null 2>&1 || fail "the title's date ${BASH_REMATCH[1]} is no date"
else
    fail "unexpected title line: $title"
fi
placeholders=$(grep -n '@[A-Za-z_]*@' "$page") && fail "placeholders left in the page: $placeholders"
[[ $("$program" --version | head -n 1) == "drimblesig-mail (DrimbleSig) $version" ]] ||
    fail "--version does not name version $version"

warnings=$("$groff" -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "groff warns about $page:
$warnings"

text=$("$groff" -man -Tascii -P-cbou -rLL=5000n "$page" 2>&1)
flat=$(tr -s ' \n' '  ' <<<"$text")
has() { grep -qF -- "$1" <<<"$flat" || fail "the page never says: $1"; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT 'EXIT STATUS' DIAGNOSTICS EXAMPLES \
    CAVEATS 'SEE ALSO'; do
    grep -qx "$section" <<<"$text" || fail "no section $section"
done

# Every option of the help text has an entry of its own.
options=$("$program" --help | sed -n 's/^  \(-[A-Za-z]\), \(--[a-z-]*\).*/\1 \2/p; s/^      \(--[a-z-]*\).*/- \1/p')
[[ $(wc -l <<<"$options") -ge 11 ]] || fail "the help text lists fewer options than expected"
while read -r short long; do
    if [[ $short == - ]]; then
        grep -qE -- "^ +$long(=[a-z]+)?( |$)" <<<"$text" || fail "no entry for $long"
    else
        grep -qE -- "^ +$short( [a-z]+)?, $long(=[a-z]+)?$" <<<"$text" ||
            fail "no entry for $short, $long"
    fi
done <<<"$options"

for status in 0 1 2; do
    grep -qE "^ +$status +[A-Z]" <<<"$text" || fail "exit status $status is not explained"
done
for field in source mail message_id from date subject part content_type line quoted data text; do
    grep -qE "^ +([a-z_]+, )*$field(,|$| )" <<<"$text" || fail "the JSON field $field is not explained"
done
has "\"http://tulk.sig \""
has "format=flowed"
has "multipart/alternative"
has "drimblesig-mail: box.mbox: No such file or directory"
has "box.mbox: mail 3: - | - | Lunch | running late"
has "Maildir++"
has "/usr/share/doc/drimblesig-mail/"
# On an 80-column terminal no line runs over.
wide=$("$groff" -man -Tascii -P-cbou "$page" 2>&1 | awk 'length($0) > 80 { print length($0) ": " $0 }')
[[ -z $wide ]] || fail "lines wider than 80 columns:
$wide"
finish man
