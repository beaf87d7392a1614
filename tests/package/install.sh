#!/bin/bash
# Installs the build tree into a temporary DESTDIR and checks what arrived,
# then what the uninstall target removes.
# Usage: install.sh CMAKE BUILD_DIR SOURCE_DIR with-mail|without-mail [CONFIG]
# (without-mail: the build leaves drimblesig-mail out, and its files too)
set -u
cmake=$1 build=$2 source=$3 mail=$4 config=${5:-}
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"

work=$(mktemp -d) || exit 1
# The installs below rewrite the build tree's install_manifest.txt, which
# may list what was installed for real: it is put back at the end.
manifest=$build/install_manifest.txt
[[ -e $manifest ]] && cp -p "$manifest" "$work/manifest"
restore() {
    if [[ -e $work/manifest ]]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap restore EXIT
root=$work/root

if ! DESTDIR=$root "$cmake" --install "$build" --prefix /usr ${config:+--config "$config"} \
    >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install failed" >&2
    exit 1
fi

if [[ $mail == without-mail ]]; then check_tree "$root" files.txt drimblesig-mail; else check_tree "$root"; fi
# The page installed is the one configured in the build tree.
for pair in "$build/drimblesig.1:usr/share/man/man1/drimblesig.1" \
    "$source/completion/drimblesig:usr/share/bash-completion/completions/drimblesig" \
    "$source/completion/_drimblesig:usr/share/zsh/site-functions/_drimblesig" \
    "$source/completion/drimblesig.fish:usr/share/fish/vendor_completions.d/drimblesig.fish" \
    "$build/drimblesig-mail.1:usr/share/man/man1/drimblesig-mail.1" \
    "$source/completion/drimblesig-mail:usr/share/bash-completion/completions/drimblesig-mail" \
    "$source/completion/_drimblesig-mail:usr/share/zsh/site-functions/_drimblesig-mail" \
    "$source/completion/drimblesig-mail.fish:usr/share/fish/vendor_completions.d/drimblesig-mail.fish" \
    "$source/LICENSE:usr/share/doc/drimblesig/LICENSE" \
    "$source/README.md:usr/share/doc/drimblesig/README.md"; do
    [[ $mail == without-mail && $pair == *drimblesig-mail* ]] && continue
    cmp -s "${pair%%:*}" "$root/${pair#*:}" || fail "${pair#*:} differs from ${pair%%:*}"
done
check_program "$root/usr/bin/drimblesig" "$work"

# The uninstall target removes every file that an install to the build's
# own prefix put there, and the documentation directory, and nothing else.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
again=$work/again
if ! DESTDIR=$again "$cmake" --install "$build" ${config:+--config "$config"} >"$work/again.log" 2>&1 ||
    ! mkdir -p "$again$prefix/bin" || ! touch "$again$prefix/bin/other" ||
    ! DESTDIR=$again "$cmake" --build "$build" --target uninstall ${config:+--config "$config"} \
        >>"$work/again.log" 2>&1; then
    cat "$work/again.log" >&2
    fail "cmake --install or the uninstall target failed"
fi
[[ $(list_files "$again") == "${prefix#/}/bin/other" ]] ||
    fail "the uninstall target left or removed other files:
$(list_files "$again")"
[[ -e $again$prefix/share/doc/drimblesig ]] && fail "the uninstall target left the documentation directory"
finish install
