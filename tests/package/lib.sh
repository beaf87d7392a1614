# shellcheck shell=bash
# Helpers shared by the packaging checks. Source it; then call check_* and
# finish at the end.
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends a check that cannot run here, with the reason in the form that ctest
# marks as skipped and cmake/skipped.sh shows after the summary.
skip() {
    echo "[  SKIPPED ] $*"
    exit 77
}

need_tool() {
    command -v "$1" >/dev/null 2>&1 ||
        { echo "FAIL: $1 is not installed (Debian package: $2)" >&2; exit 1; }
}

# The files below ROOT, one relative path a line, sorted.
list_files() {
    (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

# Compares the files of an installed tree with a list, by default files.txt,
# less its lines that hold the text LEAVE_OUT where one is given.
check_tree() {
    local root=$1 list=${2:-files.txt} leave_out=${3:-} expected
    expected=$(LC_ALL=C sort "$(dirname "${BASH_SOURCE[0]}")/$list")
    [[ -z $leave_out ]] || expected=$(grep -vF -- "$leave_out" <<<"$expected")
    [[ $(list_files "$root") == "$expected" ]] ||
        fail "installed files differ from $list:
$(diff <(echo "$expected") <(list_files "$root"))"
    [[ -x $root/usr/bin/drimblesig ]] || fail "usr/bin/drimblesig is not executable"
}

# The options of the help text, one "-x --long" pair a line.
help_options() {
    "$1" --help | sed -n 's/^ \(--[a-z]*\) *\(-[A-Za-z]\) .*/\2 \1/p'
}

# The built-in default comment, as the help text shows it.
default_comment() {
    "$1" --help | sed -n 's/^ --comment .*default is "\(.*\)"$/\1/p'
}

# Runs the installed program: help, an encode with padding and decodes.
check_program() {
    local program=$1 work=$2 status comment message capacity
    "$program" --help >"$work/help" 2>"$work/help.err"
    status=$?
    [[ $status == 0 ]] || fail "--help exited with $status"
    grep -qxF "Usage: $program [Options] [Input]" "$work/help" ||
        fail "--help has no usage line naming $program"
    [[ $(grep -c '^ --[a-z]* *-[A-Za-z] ' "$work/help") == 10 ]] ||
        fail "--help does not list ten options"

    comment=$(default_comment "$program")
    [[ ${#comment} == 16 ]] || fail "default comment '$comment' is not 16 characters"

    message='Greetings from the installed package.'
    printf '%s\n' "$message" >"$work/message"
    "$program" <"$work/message" >"$work/block" 2>"$work/encode.err"
    status=$?
    [[ $status == 0 && ! -s $work/encode.err ]] ||
        fail "encoding exited with $status: $(cat "$work/encode.err")"
    [[ $(wc -l <"$work/block") == 4 ]] || fail "the block has not 4 lines"
    [[ $(awk 'length($0) != 72' "$work/block") == "" ]] || fail "a block line is not 72 long"
    [[ $(head -n 1 "$work/block") == "$comment"* ]] || fail "the block does not start with '$comment'"
    [[ $(cut -c $((${#comment} + 1))- "$work/block" | tr -d '!-~\n' | wc -c) == 0 ]] ||
        fail "the block holds characters that are not digits"

    "$program" -d "$work/block" >"$work/decoded" 2>"$work/decode.err"
    status=$?
    [[ $status == 0 && ! -s $work/decode.err ]] ||
        fail "decoding exited with $status: $(cat "$work/decode.err")"
    # Padding comes back behind the message; the block's capacity bounds it.
    cmp -s -n "$(wc -c <"$work/message")" "$work/message" "$work/decoded" ||
        fail "the decoded bytes do not begin with the message"
    capacity=$("$program" --max --decode </dev/null 2>&1)
    [[ $capacity =~ ^[1-9][0-9]*$ ]] || fail "--max printed '$capacity'"
    (($(wc -c <"$work/decoded") <= capacity)) || fail "more bytes decoded than the block carries"

    # Without padding the round trip gives back exactly the message.
    "$program" --nopad <"$work/message" | "$program" --decode >"$work/exact"
    cmp -s "$work/message" "$work/exact" || fail "the --nopad round trip changed the message"
}

# Runs each "$ command" of the transcripts in TEXT, one after another in one
# scratch directory where both drimblesig and ./build/drimblesig are PROGRAM,
# and compares what it prints, standard error included, with the lines that
# follow it up to the next command or empty line. Blocks of lines whose first
# line is not a command are not transcripts. Fails unless at least MINIMUM
# commands ran.
check_transcripts() {
    local program=$1 text=$2 minimum=$3 dir line indent='' command='' expected='' state=prose
    dir=$(mktemp -d) || exit 1
    mkdir "$dir/build" && ln -s "$(realpath "$program")" "$dir/build/drimblesig" || exit 1
    transcript_commands=0 # counted by run_transcript_command
    while IFS= read -r line || [[ -n $line ]]; do
        line=${line%"${line##*[! ]}"}
        if [[ -z $line ]]; then
            run_transcript_command "$dir" "$command" "$expected"
            command='' expected='' state=prose
        elif [[ $state == prose && $line =~ ^(\ *)\$\  ]]; then
            indent=${BASH_REMATCH[1]} state=transcript command=${line#"$indent\$ "}
        elif [[ $state == transcript && ${line#"$indent"} == '$ '* ]]; then
            run_transcript_command "$dir" "$command" "$expected"
            command=${line#"$indent\$ "} expected=''
        elif [[ $state == transcript ]]; then
            expected+=${line#"$indent"}$'\n'
        else
            state=skip
        fi
    done <<<"$text"$'\n'
    rm -rf "$dir"
    ((transcript_commands >= minimum)) ||
        fail "only $transcript_commands commands with their output shown, not $minimum"
}

run_transcript_command() {
    local dir=$1 command=$2 expected=$3 actual
    [[ -n $command ]] || return 0
    transcript_commands=$((transcript_commands + 1))
    # A transcript cannot show whether the last line has its line end.
    actual=$(cd "$dir" && PATH=$dir/build:$PATH bash -c "$command" 2>&1 | sed 's/ *$//')
    [[ -z $actual ]] || actual+=$'\n'
    [[ $actual == "$expected" ]] || fail "\$ $command printed:
$actual
and not:
$expected"
}

finish() {
    if ((failures > 0)); then
        echo "$1: $failures check(s) failed" >&2
        exit 1
    fi
    echo "$1: all checks passed"
}
