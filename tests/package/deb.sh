#!/bin/bash
# Checks a Debian package built from debian/: its fields, its files against
# deb-files.txt, the version its manual page and changelog name, and the
# program it installs, run from an unpacked copy.
# Usage: deb.sh DEB VERSION [ARCHITECTURE], by default the machine's.
set -u
deb=$1 version=$2 architecture=${3:-$(dpkg --print-architecture)}
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool dpkg-deb dpkg

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == drimblesig ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Maintainer) =~ ^DrimbleSig\ developers\ \<[^@\ ]+@[^@\ ]+\.[a-z]+\>$ ]] ||
    fail "Maintainer is '$(field Maintainer)'"
[[ $(field Description) == *signature* ]] || fail "Description is '$(field Description)'"
# dpkg-shlibdeps fills in the C runtime, the shared C++ runtime and GMP.
for library in libc6 libstdc++6 libgmp10; do
    [[ ", $(field Depends)" == *", $library "* ]] || fail "Depends lacks $library: '$(field Depends)'"
done
[[ $(field Architecture) == "$architecture" ]] ||
    fail "Architecture is '$(field Architecture)'"

dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
check_tree "$work/root" deb-files.txt
doc=$work/root/usr/share
[[ $(zcat "$doc/man/man1/drimblesig.1.gz" | grep '^\.TH ') == *" \"DrimbleSig $version\" "* ]] ||
    fail "the manual page does not name version $version"
[[ $(zcat "$doc/doc/drimblesig/changelog.gz" | head -n 1) == "drimblesig ($version) "* ]] ||
    fail "the changelog does not begin with version $version"
check_program "$work/root/usr/bin/drimblesig" "$work"
finish deb
