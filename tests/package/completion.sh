#!/bin/bash
# Sources the bash completion and completes command lines against it.
# Usage: completion.sh COMPLETION_FILE PROGRAM
set -u
completion=$1
program=$2
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"

# shellcheck source=/dev/null
source "$completion" || { echo "cannot source $completion" >&2; exit 1; }

registered=$(complete -p drimblesig 2>&1) || fail "complete -p drimblesig: $registered"
[[ $registered == "complete -F "*" drimblesig" ]] || fail "unexpected registration: $registered"
function=$(awk '{ for (i = 1; i < NF; i++) if ($i == "-F") print $(i + 1) }' <<<"$registered")

# Completes the words, the last one being the word under the cursor, and
# prints the candidates sorted, one a line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" drimblesig "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch -- alpha able.txt beta -notes
mkdir adir

all_long='--cols --comment --decode --help --lines --max --nopad --output --sep --verbose'
all_short='-C -L -N -c -d -h -m -o -s -v'
a_files='able.txt adir alpha'

# expected candidates (space-separated, C-sorted) | words, the last under the cursor
cases=(
    "--cols --comment|drimblesig --co"
    "--cols --comment|drimblesig --c"
    "--comment|drimblesig --com"
    "--nopad|drimblesig -d --n"
    "$all_long|drimblesig --"
    "$(tr ' ' '\n' <<<"$all_long $all_short" | LC_ALL=C sort | tr '\n' ' ')|drimblesig -"
    "$a_files|drimblesig a"
    "$a_files|drimblesig -d a"
    "$a_files|drimblesig -o a"
    "$a_files|drimblesig -vo a"
    "$a_files|drimblesig --output a"
    "$a_files|drimblesig --out a"
    "$a_files|drimblesig --output = a"
    "|drimblesig --cols "
    "|drimblesig -C "
    "|drimblesig --lin "
    "|drimblesig -c "
    "|drimblesig -c --"
    "|drimblesig --comment = --"
    "-notes|drimblesig -- -"
    "-notes|drimblesig -d -- -"
    "$all_long|drimblesig -o -- --"
)

for entry in "${cases[@]}"; do
    expected=$(tr ' ' '\n' <<<"${entry%%|*}" | sed '/^$/d')
    read -r -a words <<<"${entry#*|}"
    # A trailing blank in the case means an empty word under the cursor.
    [[ ${entry#*|} == *" " ]] && words+=("")
    actual=$(complete_words "${words[@]}" | sed '/^$/d')
    [[ $actual == "$expected" ]] ||
        fail "completing '${entry#*|}': expected [${expected//$'\n'/ }], got [${actual//$'\n'/ }]"
done

# The options offered are exactly those of the program's own help text.
listed=$(help_options "$program" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
offered=$(complete_words drimblesig - | tr '\n' ' ')
[[ -n $listed && $listed == "$offered" ]] ||
    fail "help lists [$listed], completion offers [$offered]"
finish completion
