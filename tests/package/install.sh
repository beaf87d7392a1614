#!/bin/bash
# Installs the build tree into a temporary DESTDIR and checks what arrived.
# Usage: install.sh CMAKE BUILD_DIR SOURCE_DIR [CONFIG]
set -u
cmake=$1 build=$2 source=$3 config=${4:-}
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
root=$work/root

if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr ${config:+--config "$config"} \
    >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

check_tree "$root"
# The page installed is the one configured in the build tree.
for pair in "$build/drimblesig.1:usr/share/man/man1/drimblesig.1" \
    "$source/completion/drimblesig:usr/share/bash-completion/completions/drimblesig" \
    "$source/LICENSE:usr/share/doc/drimblesig/LICENSE" \
    "$source/README.md:usr/share/doc/drimblesig/README.md"; do
    cmp -s "${pair%%:*}" "$root/${pair#*:}" || fail "${pair#*:} differs from ${pair%%:*}"
done
check_program "$root/usr/bin/drimblesig" "$work"
finish install
