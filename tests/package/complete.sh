# shellcheck shell=bash
# Completes command lines with a command's bash, zsh or fish completion, each
# loaded as its shell loads it once installed, and checks the candidates
# against a table. Source it after lib.sh; then load_completion, and
# check_table with the table's rows.

complete_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# load_completion SHELL COMMAND COMPLETION_FILE PROGRAM WORK: the program
# is COMMAND in PATH (fish loads the completion of a command it finds there),
# nothing of the user's own shell set-up is read or written, and the
# completion is where the shell looks for it.
load_completion() {
    complete_shell=$1 complete_command=$2 complete_work=$5
    local completion=$3 program=$4 registered
    mkdir "$complete_work/bin" "$complete_work/$complete_shell" "$complete_work/home" &&
        ln -s "$program" "$complete_work/bin/$complete_command" || exit 1
    PATH=$complete_work/bin:$PATH
    export HOME=$complete_work/home
    unset XDG_CONFIG_HOME XDG_DATA_HOME
    case $complete_shell in
        bash)
            # shellcheck source=/dev/null
            source "$completion" || { echo "cannot source $completion" >&2; exit 1; }
            registered=$(complete -p "$complete_command" 2>&1) ||
                fail "complete -p $complete_command: $registered"
            [[ $registered == "complete -F "*" $complete_command" ]] ||
                fail "unexpected registration: $registered"
            complete_function=$(awk '{ for (i = 1; i < NF; i++) if ($i == "-F") print $(i + 1) }' \
                <<<"$registered")
            ;;
        zsh)
            command -v zsh >/dev/null || skip "needs zsh (Debian package zsh)"
            # compinit finds the function by its file name in $fpath.
            cp "$completion" "$complete_work/zsh/_$complete_command" || exit 1
            ;;
        fish)
            command -v fish >/dev/null || skip "needs fish (Debian package fish)"
            # fish finds it by the command's name in $fish_complete_path.
            cp "$completion" "$complete_work/fish/$complete_command.fish" || exit 1
            ;;
        *) echo "unknown shell $complete_shell" >&2; exit 1 ;;
    esac
}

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
    "$complete_function" "$complete_command" "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

# Prints the candidates for LINE with the cursor at its end, sorted, one a
# line, without the "/" that zsh and fish put after a directory, fish's
# descriptions and the "--option=" that fish repeats before each file.
complete_line() {
    case $complete_shell in
        bash) complete_bash "$1" ;;
        zsh) zsh -f "$complete_here/zsh-complete.zsh" "$complete_work/zsh" "$1" ;;
        fish)
            # shellcheck disable=SC2016 # fish expands these
            fish --no-config -c 'set -g fish_complete_path $argv[1]; complete -C $argv[2]' \
                "$complete_work/fish" "$1" | cut -f 1 | sed 's/^--[a-z-]*=//'
            ;;
    esac | sed -e 's|/$||' -e '/^$/d' | LC_ALL=C sort -u
}

# check_table ROW...: each row is "expected candidates (space-separated,
# C-sorted)|the line, the cursor at its end". The lines are completed side
# by side: zsh takes a third of a second each.
check_table() {
    local rows=("$@") i expected line actual
    for i in "${!rows[@]}"; do
        complete_line "${rows[i]#*|}" >"$complete_work/out.$i" 2>"$complete_work/err.$i" &
    done
    wait
    for i in "${!rows[@]}"; do
        expected=$(tr ' ' '\n' <<<"${rows[i]%%|*}" | sed '/^$/d')
        line=${rows[i]#*|}
        actual=$(cat "$complete_work/out.$i")
        [[ $actual == "$expected" ]] ||
            fail "$complete_shell completing '$line': expected [${expected//$'\n'/ }], got [${actual//$'\n'/ }]"
        [[ -s $complete_work/err.$i ]] && fail "$complete_shell completing '$line' wrote to standard error:
$(cat "$complete_work/err.$i")"
    done
}
