#!/bin/bash
# Checks the drimblesig-mail package built from debian/: its fields, that it
# alone of the two depends on GMime and libxml2, its files against
# deb-files.txt, the version its page names, and the program it installs.
# Usage: deb.sh MAIL-DEB FILTER-DEB VERSION [ARCHITECTURE]
set -u
deb=$1 filter_deb=$2 version=$3 arch=${4:-$(dpkg --print-architecture)}
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/../package/lib.sh"
need_tool dpkg-deb dpkg

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == drimblesig-mail ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Source) == drimblesig || -z $(field Source) ]] || fail "Source is '$(field Source)'"
[[ $(field Architecture) == "$arch" ]] ||
    fail "Architecture is '$(field Architecture)'"
for library in libc6 libstdc++6 libgmime-3.0-0 libxml2 libglib2.0-0; do
    [[ ", $(field Depends)" == *", $library"[\ ,]* || ", $(field Depends)" == *", $library" ]] ||
        fail "Depends lacks $library: '$(field Depends)'"
done
filter_depends=$(dpkg-deb --field "$filter_deb" Depends)
[[ $filter_depends != *gmime* && $filter_depends != *libxml2* ]] ||
    fail "the filter's package depends on GMime or libxml2: '$filter_depends'"

dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
expected=$(LC_ALL=C sort "$(dirname "$0")/deb-files.txt")
[[ $(list_files "$work/root") == "$expected" ]] ||
    fail "the package's files differ from deb-files.txt:
$(diff <(echo "$expected") <(list_files "$work/root"))"
[[ $(zcat "$work/root/usr/share/man/man1/drimblesig-mail.1.gz" | grep '^\.TH ') == *" \"DrimbleSig $version\" "* ]] ||
    fail "the manual page does not name version $version"
program=$work/root/usr/bin/drimblesig-mail
[[ $("$program" --version | head -n 1) == "drimblesig-mail (DrimbleSig) $version" ]] ||
    fail "the program does not name version $version"
printf 'Subject: none\n\nno block here\n' >"$work/plain.eml"
"$program" --no-progress "$work/plain.eml" >/dev/null 2>&1
[[ $? == 1 ]] || fail "a mail without a block does not give status 1"
finish deb-mail
