#!/bin/bash
# The newest entry of the Debian changelog names the version of project(),
# so the package is never built under another version than the program's.
# Usage: changelog.sh CHANGELOG VERSION
set -u
changelog=$1 version=$2
# shellcheck source=tests/package/lib.sh
source "$(dirname "$0")/lib.sh"

[[ -r $changelog ]] || { echo "FAIL: cannot read $changelog" >&2; exit 1; }
head=$(head -n 1 "$changelog")
if [[ $head =~ ^drimblesig\ \(([^\)]*)\)\ [a-z-]+\;\ urgency=[a-z]+$ ]]; then
    [[ ${BASH_REMATCH[1]} == "$version" ]] ||
        fail "debian/changelog is at version ${BASH_REMATCH[1]}, project() at $version"
else
    fail "unexpected first line of debian/changelog: $head"
fi
finish changelog
