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

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
# fish loads the completion of a command that it finds in PATH.
mkdir "$work/bin" "$work/$shell" "$work/files" "$work/home" &&
    ln -s "$program" "$work/bin/drimblesig" || exit 1
PATH=$work/bin:$PATH
# Nothing of the user's own shell set-up is read or written.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME

case $shell in
    bash)
        # shellcheck source=/dev/null
        source "$completion" || { echo "cannot source $completion" >&2; exit 1; }
        registered=$(complete -p drimblesig 2>&1) || fail "complete -p drimblesig: $registered"
        [[ $registered == "complete -F "*" drimblesig" ]] || fail "unexpected registration: $registered"
        function=$(awk '{ for (i = 1; i < NF; i++) if ($i == "-F") print $(i + 1) }' <<<"$registered")
        ;;
    zsh)
        command -v zsh >/dev/null || skip "needs zsh (Debian package zsh)"
        # compinit finds the function by its file name in $fpath.
        cp "$completion" "$work/zsh/_drimblesig" || exit 1
        ;;
    fish)
        command -v fish >/dev/null || skip "needs fish (Debian package fish)"
        # fish finds it by the command's name in $fish_complete_path.
        cp "$completion" "$work/fish/drimblesig.fish" || exit 1
        ;;
    *) echo "unknown shell $shell" >&2; exit 1 ;;
esac

# bash's completion is called as bash calls it: the line is split into words
# the way bash splits it, "--output=a" into "--output", "=" and "a".
complete_bash() {
    local line=$1 word words=()
    read -r -a words <<<"$line"
    # A trailing blank means an empty word under the cursor.
    [[ $line == *" " ]] && words+=("")
    COMP_WORDS=()
    for word in "${words[@]}"; do
        if [[ $word == ?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=")
            [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" drimblesig "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

# Prints the candidates for LINE with the cursor at its end, sorted, one a
# line, without the "/" that zsh and fish put after a directory, fish's
# descriptions and the "--output=" that fish repeats before each file.
complete_line() {
    case $shell in
        bash) complete_bash "$1" ;;
        zsh) zsh -f "$here/zsh-complete.zsh" "$work/zsh" "$1" ;;
        fish)
            # shellcheck disable=SC2016 # fish expands these
            fish --no-config -c 'set -g fish_complete_path $argv[1]; complete -C $argv[2]' \
                "$work/fish" "$1" | cut -f 1 | sed 's/^--[a-z]*=//'
            ;;
    esac | sed -e 's|/$||' -e '/^$/d' | LC_ALL=C sort -u
}

cd "$work/files" || exit 1
touch -- alpha able.txt beta -notes
mkdir adir

all_long='--cols --comment --decode --help --lines --max --nopad --output --sep --verbose'
all_short='-C -L -N -c -d -h -m -o -s -v'
all_options=$(tr ' ' '\n' <<<"$all_long $all_short" | LC_ALL=C sort | tr '\n' ' ')
a_files='able.txt adir alpha'
all_files='-notes able.txt adir alpha beta'

# expected candidates (space-separated, C-sorted) | the line, the cursor at its end
cases=(
    "--cols --comment|drimblesig --co"
    "--cols --comment|drimblesig --c"
    "--comment|drimblesig --com"
    "--nopad|drimblesig -d --n"
    "$all_long|drimblesig --"
    "$all_options|drimblesig -"
    "$all_files|drimblesig "
    "$a_files|drimblesig a"
    "$a_files|drimblesig -d a"
    "$a_files|drimblesig -o a"
    "$a_files|drimblesig -vo a"
    "$a_files|drimblesig --output a"
    "$a_files|drimblesig --out a"
    "$a_files|drimblesig --output=a"
    "$all_files|drimblesig --output="
    "|drimblesig --cols "
    "|drimblesig -C "
    "|drimblesig --lin "
    "|drimblesig -c "
    "|drimblesig -c --"
    "|drimblesig --comment=--"
    "|drimblesig --sep=a"
    "$all_files|drimblesig -c -C "
    "-notes|drimblesig -- -"
    "-notes|drimblesig -d -- -"
    "$all_long|drimblesig -o -- --"
)

# The lines are completed side by side: zsh takes a third of a second each.
for i in "${!cases[@]}"; do
    complete_line "${cases[i]#*|}" >"$work/out.$i" 2>"$work/err.$i" &
done
wait
for i in "${!cases[@]}"; do
    expected=$(tr ' ' '\n' <<<"${cases[i]%%|*}" | sed '/^$/d')
    line=${cases[i]#*|}
    actual=$(cat "$work/out.$i")
    [[ $actual == "$expected" ]] ||
        fail "$shell completing '$line': expected [${expected//$'\n'/ }], got [${actual//$'\n'/ }]"
    [[ -s $work/err.$i ]] && fail "$shell completing '$line' wrote to standard error:
$(cat "$work/err.$i")"
done

# The options offered are exactly those of the program's own help text.
listed=$(help_options "$program" | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
offered=$(complete_line 'drimblesig -' | tr '\n' ' ')
[[ -n $listed && $listed == "$offered" ]] ||
    fail "help lists [$listed], $shell's completion offers [$offered]"
finish "completion ($shell)"
