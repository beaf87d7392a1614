#!/bin/bash
# Builds the Debian package, unpacks it into a temporary root and runs the
# program found there.
# Usage: deb.sh CPACK DPKG_DEB CPACK_CONFIG VERSION [CONFIG]
set -u
cpack=$1 dpkg_deb=$2 cpack_config=$3 version=$4 config=${5:-}
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool "$dpkg_deb" dpkg
need_tool dpkg-shlibdeps dpkg-dev

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

if ! "$cpack" -G DEB --config "$cpack_config" -B "$work/out" ${config:+-C "$config"} \
    >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack failed" >&2
    exit 1
fi
packages=("$work"/out/*.deb)
[[ ${#packages[@]} == 1 && -f ${packages[0]} ]] ||
    { echo "FAIL: expected one .deb, found: ${packages[*]}" >&2; exit 1; }
deb=${packages[0]}

field() { "$dpkg_deb" --field "$deb" "$1"; }
[[ $(field Package) == drimblesig ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Maintainer) == "DrimbleSig developers" ]] || fail "Maintainer is '$(field Maintainer)'"
[[ $(field Description) == *signature* ]] || fail "Description is '$(field Description)'"
# dpkg-shlibdeps fills in the C and C++ runtime libraries.
[[ $(field Depends) == *libc6* ]] || fail "Depends lacks libc6: '$(field Depends)'"
if command -v dpkg >/dev/null; then
    [[ $(field Architecture) == "$(dpkg --print-architecture)" ]] ||
        fail "Architecture is '$(field Architecture)'"
fi

"$dpkg_deb" -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
check_tree "$work/root"
check_program "$work/root/usr/bin/drimblesig" "$work"
finish deb
