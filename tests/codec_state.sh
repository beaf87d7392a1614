#!/usr/bin/env bash
# The codec core keeps its state in the record its callers hand in: the
# library may hold no writable variable of its own but the two that GMP's
# process-wide allocation functions need, the pointer that tells each thread
# its own conversion and the once-only installation of those functions.
# Local labels (.L...) are no variables: on s390x GCC reaches variables
# through section anchors, .LANCHOR0 and on, which nm lists in their section.
# Usage: codec_state.sh NM LIBRARY
set -euo pipefail
nm=$1 library=$2

allowed='^(dsig::\(anonymous namespace\)::currentSection|guard variable for dsig::GmpSection::GmpSection\(.*\)::installed|dsig::GmpSection::GmpSection\(.*\)::installed)$'
# A build instrumented by clang's sanitizers (say with -fsanitize in
# CMAKE_CXX_FLAGS) describes source places and types to the sanitizer's
# runtime in writable objects of its own, __unnamed_N; such a build calls
# that runtime.
sanitizer_data='^$'
if grep -q -e ' __ubsan_handle_' -e ' __asan_' <<<"$("$nm" -u "$library")"; then
  sanitizer_data='^__unnamed_[0-9]+$'
fi
writable=$("$nm" -C --format=sysv "$library" |
  awk -F'|' '$7 ~ /^ *\.(bss|data|tbss|tdata)/ && $7 !~ /\.data\.rel\.ro/ { sub(/ +$/, "", $1); print $1 }' |
  grep -v -e '^DW\.ref\.' -e '^\.L' | sort -u || true)
found=$(grep -Ev "$sanitizer_data" <<<"$writable" || true)
state=$(grep -Ev "$allowed" <<<"$found" || true)
if [[ -n $state ]]; then
  echo "the codec core holds state of its own:" >&2
  printf '  %s\n' "$state" >&2
  exit 1
fi
echo "writable variables of the codec core: $(grep -c . <<<"$found")"
while IFS= read -r name; do echo "  $name"; done <<<"$found"
if [[ $sanitizer_data != '^$' ]]; then
  echo "and of the sanitizers: $(grep -cE "$sanitizer_data" <<<"$writable" || true)"
fi
