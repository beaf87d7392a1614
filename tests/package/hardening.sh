#!/bin/bash
# Checks that the program of a hardened build is a position-independent
# executable whose relocations are read-only, bound at start and none in its
# code, with the stack protector and fortified libc calls. Skips other
# configurations.
# Usage: hardening.sh READELF PROGRAM HARDENED (GNU readelf or llvm-readelf)
set -u
readelf=$1 program=$2 hardened=$3
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
[[ $hardened == 1 ]] || skip "this configuration is not hardened"
need_tool "$readelf" binutils

# GNU readelf writes "(FLAGS_1)  Flags: NOW PIE", llvm-readelf, which CMake
# picks for clang, "(FLAGS_1)  NOW PIE".
dynamic=$("$readelf" -dW "$program")
flags=" $(sed -n 's/.*(FLAGS_1)[[:space:]]*\(Flags:\)\{0,1\}//p' <<<"$dynamic") "
[[ $flags == *" PIE "* ]] || fail "not a position-independent executable (FLAGS_1:$flags)"
[[ $flags == *" NOW "* ]] || fail "symbols are not bound at start (FLAGS_1:$flags)"
! grep -qE '\(TEXTREL\)|\(FLAGS\).*TEXTREL' <<<"$dynamic" || fail "text relocations"
"$readelf" -lW "$program" | grep -qw GNU_RELRO || fail "no read-only relocation segment"
symbols=$("$readelf" --dyn-syms -W "$program")
grep -qw '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -qE ' __[a-z0-9_]+_(chk|2)(@|$)' <<<"$symbols" || fail "no fortified libc call"
finish hardening
