#!/bin/bash
# Completes command lines with the bash, zsh or fish completion of
# drimblesig or drimblesig-mail, each loaded as its shell loads it once
# installed, and checks the candidates against the program's table: the
# three complete alike, as the program reads its options, and offer the
# options of its help text.
# Usage: completion.sh SHELL COMPLETION_FILE PROGRAM
set -u
shell=$1 completion=$(realpath "$2") program=$(realpath "$3")
name=$(basename "$program")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/package/lib.sh
source "$here/lib.sh"
# shellcheck source=tests/package/complete.sh
source "$here/complete.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
load_completion "$shell" "$name" "$completion" "$program" "$work"

mkdir "$work/files" && cd "$work/files" || exit 1
case $name in
    drimblesig)
        touch -- alpha able.txt beta -notes
        mkdir adir
        listed=$(help_options "$program" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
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
        ;;
    drimblesig-mail)
        touch -- box.mbox box.mbox.gz -odd
        mkdir -p Maildir/cur
        listed=$("$program" --help | grep -oE '^  (-[A-Za-z], )?--[a-z-]+|^      --[a-z-]+' |
            grep -oE -- '-[A-Za-z]\b|--[a-z-]+' | LC_ALL=C sort | tr '\n' ' ')
        all_long=$(tr ' ' '\n' <<<"$listed" | grep -- '^--' | tr '\n' ' ')
        all_files='-odd Maildir box.mbox box.mbox.gz'
        b_files='box.mbox box.mbox.gz'

        # expected candidates (space-separated, C-sorted) | the line, the cursor at its end
        check_table \
            "--jobs --json|drimblesig-mail --j" \
            "--json|drimblesig-mail --js" \
            "--files-from --files-with-blocks --files-without-blocks|drimblesig-mail --f" \
            "--files-with-blocks --files-without-blocks|drimblesig-mail --files-with" \
            "--max-depth --max-part-size|drimblesig-mail --max" \
            "--max-part-size|drimblesig-mail --max-p" \
            "--no-folders --no-messages --no-progress|drimblesig-mail -Q --no" \
            "$all_long|drimblesig-mail --" \
            "$all_files|drimblesig-mail " \
            "$b_files|drimblesig-mail --json b" \
            "Maildir|drimblesig-mail -l M" \
            "|drimblesig-mail -c " \
            "|drimblesig-mail --comment --" \
            "|drimblesig-mail -j " \
            "|drimblesig-mail -qj " \
            "|drimblesig-mail --jobs=" \
            "|drimblesig-mail --max-d " \
            "|drimblesig-mail --null=a" \
            "$b_files|drimblesig-mail -j 4 b" \
            "$b_files|drimblesig-mail --files-from b" \
            "$b_files|drimblesig-mail --files-f=b" \
            "$all_files|drimblesig-mail --files-from " \
            "$all_files|drimblesig-mail -lc x " \
            "$all_long|drimblesig-mail -c -- --" \
            "-odd|drimblesig-mail -- -"
        ;;
    *)
        fail "no completion of $name is known"
        ;;
esac

# The options offered are exactly those of the program's own help text.
offered=$(complete_line "$name -" | tr '\n' ' ')
[[ -n $listed && $listed == "$offered" ]] ||
    fail "help lists [$listed], $shell's completion offers [$offered]"
finish "completion of $name ($shell)"
