#!/usr/bin/env bash
# The codec core keeps its state in the record its callers hand in: the
# library may hold no writable variable of its own but the two that GMP's
# process-wide allocation functions need, the pointer that tells each thread
# its own conversion and the once-only installation of those functions.
# Usage: codec_state.sh NM LIBRARY
set -euo pipefail
nm=$1 library=$2

allowed='^(dsig::\(anonymous namespace\)::currentSection|guard variable for dsig::GmpSection::GmpSection\(.*\)::installed|dsig::GmpSection::GmpSection\(.*\)::installed)$'
found=$("$nm" -C --format=sysv "$library" |
  awk -F'|' '$7 ~ /^ *\.(bss|data|tbss|tdata)/ && $7 !~ /\.data\.rel\.ro/ { sub(/ +$/, "", $1); print $1 }' |
  grep -v '^DW\.ref\.' | sort -u || true)
state=$(grep -Ev "$allowed" <<<"$found" || true)
if [[ -n $state ]]; then
  echo "the codec core holds state of its own:" >&2
  printf '  %s\n' "$state" >&2
  exit 1
fi
echo "writable variables of the codec core: $(grep -c . <<<"$found")"
while IFS= read -r name; do echo "  $name"; done <<<"$found"
