#!/bin/bash
# Completes command lines with the bash, zsh or fish completion, each loaded
# as its shell loads it once installed, and checks the candidates against
# one table: the three complete alike, as the program reads its options.
# Usage: completion.sh SHELL COMPLETION_FILE PROGRAM
set -u
shell=$1 completion=$(realpath "$2") program=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/package/lib.sh
source "$here/lib.sh"
# shellcheck source=tests/package/complete.sh
source "$here/complete.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
load_completion "$shell" drimblesig "$completion" "$program" "$work"

mkdir "$work/files" && cd "$work/files" || exit 1
touch -- alpha able.txt beta -notes
mkdir adir

all_long='--cols --comment --decode --help --lines --max --nopad --output --sep --verbose'
all_short='-C -L -N -c -d -h -m -o -s -v'
all_options=$(tr ' ' '\n' <<<"$all_long $all_short" | LC_ALL=C sort | tr '\n' ' ')
a_files='able.txt adir alpha'
all_files='-notes able.txt adir alpha beta'

# expected candidates (space-separated, C-sorted) | the line, the cursor at its end
check_table \
    "--cols --comment|drimblesig --co" \
    "--cols --comment|drimblesig --c" \
    "--comment|drimblesig --com" \
    "--nopad|drimblesig -d --n" \
    "$all_long|drimblesig --" \
    "$all_options|drimblesig -" \
    "$all_files|drimblesig " \
    "$a_files|drimblesig a" \
    "$a_files|drimblesig -d a" \
    "$a_files|drimblesig -o a" \
    "$a_files|drimblesig -vo a" \
    "$a_files|drimblesig --output a" \
    "$a_files|drimblesig --out a" \
    "$a_files|drimblesig --output=a" \
    "$all_files|drimblesig --output=" \
    "|drimblesig --cols " \
    "|drimblesig -C " \
    "|drimblesig --lin " \
    "|drimblesig -c " \
    "|drimblesig -c --" \
    "|drimblesig --comment=--" \
    "|drimblesig --sep=a" \
    "$all_files|drimblesig -c -C " \
    "-notes|drimblesig -- -" \
    "-notes|drimblesig -d -- -" \
    "$all_long|drimblesig -o -- --"

# The options offered are exactly those of the program's own help text.
listed=$(help_options "$program" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
offered=$(complete_line 'drimblesig -' | tr '\n' ' ')
[[ -n $listed && $listed == "$offered" ]] ||
    fail "help lists [$listed], $shell's completion offers [$offered]"
finish "completion ($shell)"
