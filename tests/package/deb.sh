#!/bin/bash
# Checks a Debian package built from debian/, drimblesig's,
# drimblesig-mail's or drimblesig-web's: its fields, that only the mail
# program's depends on GMime and libxml2, its files against deb-files.txt,
# deb-files-mail.txt or the page's own list, the version its manual page and
# changelog name, and the program it installs, run from an unpacked copy.
# Usage: deb.sh DEB VERSION [ARCHITECTURE], by default the machine's.
# Where the package's programs cannot run here, EMULATOR names the command
# that runs them (qemu-i386 -L /, say).
set -u
deb=$1 version=$2 architecture=${3:-$(dpkg --print-architecture)}
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool dpkg-deb dpkg

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb --field "$deb" "$1"; }
name=$(field Package)
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', not $version"
[[ $(field Architecture) == "$architecture" ]] ||
    fail "Architecture is '$(field Architecture)'"
dpkg-deb -x "$deb" "$work/root" || { echo "FAIL: dpkg-deb -x failed" >&2; exit 1; }
doc=$work/root/usr/share

# Under EMULATOR the program is a script of its name that runs the real one,
# moved aside, with the same path as argv[0]; after the files are checked.
emulate() {
    local program=$1
    [[ -n ${EMULATOR:-} ]] || return 0
    mv "$program" "$program.emulated" || exit 1
    printf '#!/bin/sh\nexec %s -0 "%s" "%s.emulated" "$@"\n' "$EMULATOR" "$program" "$program" \
        >"$program" && chmod +x "$program" || exit 1
}
if [[ $name != drimblesig-web ]]; then
    [[ $(zcat "$doc/man/man1/$name.1.gz" | grep '^\.TH ') == *" \"DrimbleSig $version\" "* ]] ||
        fail "the manual page does not name version $version"
fi

case $name in
    drimblesig)
        [[ $(field Maintainer) =~ ^DrimbleSig\ developers\ \<[^@\ ]+@[^@\ ]+\.[a-z]+\>$ ]] ||
            fail "Maintainer is '$(field Maintainer)'"
        [[ $(field Description) == *signature* ]] || fail "Description is '$(field Description)'"
        # dpkg-shlibdeps fills in the C runtime, the shared C++ runtime and GMP.
        for library in libc6 libstdc++6 libgmp10; do
            [[ ", $(field Depends)" == *", $library "* ]] ||
                fail "Depends lacks $library: '$(field Depends)'"
        done
        [[ $(field Depends) != *gmime* && $(field Depends) != *libxml2* ]] ||
            fail "the filter's package depends on GMime or libxml2: '$(field Depends)'"
        check_tree "$work/root" deb-files.txt
        [[ $(zcat "$doc/doc/drimblesig/changelog.gz" | head -n 1) == "drimblesig ($version) "* ]] ||
            fail "the changelog does not begin with version $version"
        emulate "$work/root/usr/bin/drimblesig"
        check_program "$work/root/usr/bin/drimblesig" "$work"
        ;;
    drimblesig-mail)
        [[ $(field Source) == drimblesig || -z $(field Source) ]] || fail "Source is '$(field Source)'"
        for library in libc6 libstdc++6 libgmime-3.0-0 libxml2 libglib2.0-0; do
            [[ ", $(field Depends)" == *", $library"[\ ,]* || ", $(field Depends)" == *", $library" ]] ||
                fail "Depends lacks $library: '$(field Depends)'"
        done
        expected=$(LC_ALL=C sort "$(dirname "$0")/deb-files-mail.txt")
        [[ $(list_files "$work/root") == "$expected" ]] ||
            fail "the package's files differ from deb-files-mail.txt:
$(diff <(echo "$expected") <(list_files "$work/root"))"
        program=$work/root/usr/bin/drimblesig-mail
        emulate "$program"
        [[ $("$program" --version | head -n 1) == "drimblesig-mail (DrimbleSig) $version" ]] ||
            fail "the program does not name version $version"
        printf 'Subject: none\n\nno block here\n' >"$work/plain.eml"
        "$program" --no-progress "$work/plain.eml" >/dev/null 2>&1
        [[ $? == 1 ]] || fail "a mail without a block does not give status 1"
        ;;
    drimblesig-web)
        [[ $(field Depends) != *lib* ]] || fail "the page's package depends on a library: '$(field Depends)'"
        # The page, the same page as files for a server, and the ES module,
        # each a plain file that anyone may read; nothing else but the docs.
        web=usr/share/drimblesig/web
        for file in index.html page.html drimblesig.mjs drimblesig.wasm; do
            [[ -f $work/root/$web/$file ]] || fail "$web/$file is missing"
        done
        others=$(list_files "$work/root" | grep -v -e "^$web/[^/]*\$" \
            -e '^usr/share/doc/drimblesig-web/c\(hangelog\.gz\|opyright\)$' \
            -e '^usr/share/lintian/overrides/drimblesig-web$')
        [[ -z $others ]] || fail "files outside $web: $others"
        [[ -z $(find "$work/root/$web" -type f ! -perm 644) ]] || fail "a file of $web is not mode 644"
        grep -q '<script id="drimblesig-wasm"' "$work/root/$web/index.html" ||
            fail "index.html does not hold the codec"
        ;;
    *)
        fail "Package is '$name'"
        ;;
esac
finish "deb ($name)"
