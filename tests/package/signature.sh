#!/bin/bash
# Sends mail through mutt with the README's signature line: mutt composes
# on a pseudo-terminal as a person would (the editor adds a body, "y"
# sends), a sendmail stand-in stores each mail, and the blocks are decoded
# back. Every mail gets a block of its own under one "-- " line; with
# --sep added the line stands there twice, as the README says.
# Usage: signature.sh README PROGRAM
set -u
readme=$1 program=$(realpath "$2")
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
command -v mutt >/dev/null || skip "needs mutt (Debian package mutt)"
need_tool script bsdutils

recipe=$(grep -E '^    set signature=".*\|"$' "$readme")
[[ $(wc -l <<<"$recipe") == 1 ]] || { echo "FAIL: not one signature line in $readme" >&2; exit 1; }
recipe=${recipe#    }
# shellcheck disable=SC2088 # the "~" is the one in the line, for mutt's shell
file_pattern='~/([^ |"]+)'
[[ $recipe =~ $file_pattern ]] ||
    { echo "FAIL: the signature line names no message file: $recipe" >&2; exit 1; }
message_file=${BASH_REMATCH[1]}

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir "$home" "$home/Mail" "$work/bin" "$work/sent" || exit 1
ln -s "$program" "$work/bin/drimblesig" || exit 1
message='meet me at noon'
printf '%s\n' "$message" >"$home/$message_file"

# sendmail stores the mail; the editor puts a body after mutt's headers,
# a second after mutt wrote them: mutt sees a change by the file's time in
# whole seconds, and a message that it takes for unchanged it drops.
cat >"$work/sendmail" <<EOF
#!/bin/sh
cat >"$work/sent/\$\$"
EOF
cat >"$work/editor" <<'EOF'
#!/bin/sh
sleep 1
sed '0,/^$/s//\nSee you there./' "$1" >"$1.new" && mv "$1.new" "$1"
EOF
chmod +x "$work/sendmail" "$work/editor"

# Composes and sends one mail with the signature line SIGNATURE.
send_mail() {
    local signature=$1 screen=$work/screen keys=$work/keys status deadline
    cat >"$home/.muttrc" <<EOF
set sendmail="$work/sendmail"
set editor="$work/editor"
set record=""
set autoedit edit_headers
$signature
EOF
    rm -f "$keys" && mkfifo "$keys" || exit 1
    # The keys are written into a FIFO that stays open, so that script
    # never sees the end of its input. The terminal gets a size, as a real
    # one has: newer ncurses (Debian 13's) will not start on one of none.
    exec {keyboard}<>"$keys"
    HOME=$home PATH=$work/bin:$PATH TERM=xterm LC_ALL=C \
        script -qec "stty rows 24 cols 80; mutt -n -F '$home/.muttrc' -s 'a test' someone@example.org" /dev/null \
        <"$keys" >"$screen" 2>&1 &
    local mutt=$!
    # "y" sends from the compose menu once the screen has stood still for
    # half a second, and again after each such pause, as a person whose key
    # went unheard would press it: mutt drops keys typed while it sets the
    # menu up, and it may ask whether to update the message's encoding
    # (when the file changed in a later second than mutt stamped it), where
    # "y" is the default answer.
    # Only a mutt that hangs takes the bound; a loaded machine may take
    # half a minute for one mail.
    local size last=-1 still=0 hang=240
    deadline=$((SECONDS + hang))
    while kill -0 "$mutt" 2>/dev/null && ((SECONDS <= deadline)); do
        size=$(stat -c %s "$screen" 2>/dev/null || echo 0)
        if ((size == last)); then still=$((still + 1)); else still=0 last=$size; fi
        if ((still == 5)) && grep -q 'y:Send' "$screen"; then
            printf y >&"$keyboard"
            still=0
        fi
        sleep 0.1
    done
    if kill -0 "$mutt" 2>/dev/null; then
        kill "$mutt"
        fail "mutt did not send within $hang s; its screen: $(tr -c '[:print:]\n' ' ' <"$screen" | tail -c 600)"
    fi
    wait "$mutt"
    status=$?
    exec {keyboard}>&-
    ((status == 0)) ||
        fail "mutt exited with $status; its screen: $(tr -c '[:print:]\n' ' ' <"$screen" | tail -c 600)"
}

# Checks a stored mail: DASHES lines "-- ", the block right after the last
# one, the body, and the message that the block decodes to.
check_mail() {
    local mail=$1 dashes=$2 decoded
    [[ $(grep -c -- '^-- $' "$mail") == "$dashes" ]] ||
        fail "$(basename "$mail"): not $dashes line(s) '-- ': $(cat "$mail")"
    [[ $(awk 'previous == "-- " { after = $0 } { previous = $0 } END { print after }' "$mail") == \
        "http://tulk.sig "* ]] ||
        fail "$(basename "$mail"): no block right after '-- '"
    grep -q '^See you there\.$' "$mail" || fail "$(basename "$mail"): the body is lost"
    decoded=$("$program" -d "$mail" | sed -n 1p)
    [[ $decoded == "$message" ]] || fail "$(basename "$mail") decodes to '$decoded'"
}

send_mail "$recipe"
send_mail "$recipe"
mails=("$work/sent"/*)
if [[ ${#mails[@]} == 2 ]]; then
    check_mail "${mails[0]}" 1
    check_mail "${mails[1]}" 1
    cmp -s <(grep -A 4 '^-- $' "${mails[0]}") <(grep -A 4 '^-- $' "${mails[1]}") &&
        fail "two mails got the same block"
else
    fail "${#mails[@]} mails sent, not 2"
fi

rm -f "$work/sent"/*
send_mail "${recipe/drimblesig /drimblesig --sep }"
mails=("$work/sent"/*)
if [[ ${#mails[@]} == 1 ]]; then
    check_mail "${mails[0]}" 2
else
    fail "${#mails[@]} mails sent with --sep, not 1"
fi
finish signature
