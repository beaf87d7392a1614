#!/bin/bash
# Sources the bash completion of drimblesig-mail and completes command lines
# against it; the options it offers are those of the program's help.
# Usage: completion.sh COMPLETION_FILE PROGRAM
set -u
completion=$1
program=$(realpath "$2")
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/../package/lib.sh"

# shellcheck source=/dev/null
source "$completion" || { echo "cannot source $completion" >&2; exit 1; }

registered=$(complete -p drimblesig-mail 2>&1) || fail "complete -p drimblesig-mail: $registered"
[[ $registered == "complete -F "*" drimblesig-mail" ]] || fail "unexpected registration: $registered"
function=$(awk '{ for (i = 1; i < NF; i++) if ($i == "-F") print $(i + 1) }' <<<"$registered")

complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" drimblesig-mail "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch -- box.mbox box.mbox.gz -odd
mkdir -p Maildir/cur

# expected candidates (space-separated, C-sorted) | words, the last under the cursor
cases=(
    "--jobs --json|drimblesig-mail --j"
    "--json|drimblesig-mail --js"
    "--files-with-blocks|drimblesig-mail --f"
    "--max-depth --max-part-size|drimblesig-mail --max"
    "--max-part-size|drimblesig-mail --max-p"
    "--no-progress|drimblesig-mail -Q --no"
    "-odd Maildir box.mbox box.mbox.gz|drimblesig-mail "
    "box.mbox box.mbox.gz|drimblesig-mail --json b"
    "Maildir|drimblesig-mail -l M"
    "|drimblesig-mail -c "
    "|drimblesig-mail --comment --"
    "|drimblesig-mail -j "
    "|drimblesig-mail --jobs = "
    "|drimblesig-mail --max-d "
    "box.mbox box.mbox.gz|drimblesig-mail -j 4 b"
    "-odd|drimblesig-mail -- -"
)
for entry in "${cases[@]}"; do
    expected=$(tr ' ' '\n' <<<"${entry%%|*}" | sed '/^$/d')
    read -r -a words <<<"${entry#*|}"
    [[ ${entry#*|} == *" " ]] && words+=("")
    actual=$(complete_words "${words[@]}" | sed '/^$/d')
    [[ $actual == "$expected" ]] ||
        fail "completing '${entry#*|}': expected [${expected//$'\n'/ }], got [${actual//$'\n'/ }]"
done

# Every option of the help text is offered, and nothing else.
listed=$("$program" --help | grep -oE '^  (-[A-Za-z], )?--[a-z-]+|^      --[a-z-]+' |
    grep -oE -- '-[A-Za-z]\b|--[a-z-]+' | LC_ALL=C sort | tr '\n' ' ')
offered=$(complete_words drimblesig-mail - | tr '\n' ' ')
[[ -n $listed && $listed == "$offered" ]] || fail "help lists [$listed], completion offers [$offered]"
finish completion
