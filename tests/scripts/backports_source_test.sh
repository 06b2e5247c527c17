#!/usr/bin/env bash
# scripts/backports-source against the APT sources a user's machine may have: the mirror and key of its own
# bookworm source are reused, and without one it stops with a message.
set -uo pipefail
tool=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

# case NAME EXPECTED_URI EXPECTED_KEY (EXPECTED_URI "-" means it must fail), with the files already written
check() {
    local name=$1 uri=$2 key=$3 out status
    out=$("$tool" "$root/$name" 2>"$root/$name.err")
    status=$?
    if [ "$uri" = "-" ]; then
        if [ $status -eq 0 ] || ! grep -q "No Debian 12 (bookworm) package source" "$root/$name.err"; then
            echo "FAIL $name: expected a refusal, got status $status: $out"
            failures=$((failures + 1))
        fi
        return
    fi
    local want
    want=$(printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: %s' "$uri" "$key")
    if [ $status -ne 0 ] || [ "$out" != "$want" ]; then
        echo "FAIL $name (status $status):"
        echo "$out"
        cat "$root/$name.err"
        failures=$((failures + 1))
    fi
}

mk() { mkdir -p "$root/$1/sources.list.d"; }

# Debian 12's own layout: a deb822 file, the main suites first, security in its own stanza.
mk deb822
cat >"$root/deb822/sources.list.d/debian.sources" <<'SRC'
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
check deb822 http://deb.debian.org/debian /usr/share/keyrings/debian-archive-keyring.gpg

# A mirror of the user's own behind a proxy, with security first and source packages listed too.
mk own-mirror
cat >"$root/own-mirror/sources.list.d/debian.sources" <<'SRC'
Types: deb
URIs: http://security.example.org/debian-security
Suites: bookworm-security
Components: main

Types: deb-src
URIs: http://src.example.org/debian
Suites: bookworm
Components: main

Types: deb deb-src
URIs: http://apt-cache.example.org:3142/ftp.fr.debian.org/debian/
Suites: bookworm
Components: main contrib
Signed-By: /etc/apt/keyrings/local.gpg
SRC
check own-mirror http://apt-cache.example.org:3142/ftp.fr.debian.org/debian/ /etc/apt/keyrings/local.gpg

# The classic one-line format, with options, and a commented-out line before it.
mk one-line
cat >"$root/one-line/sources.list" <<'SRC'
# deb http://old.example.org/debian bookworm main
deb http://security.debian.org/debian-security bookworm-security main
deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] https://mirror.example.net/debian bookworm main
SRC
check one-line https://mirror.example.net/debian /usr/share/keyrings/mirror.gpg

mk one-line-plain
echo "deb http://ftp.de.debian.org/debian/ bookworm main non-free-firmware" >"$root/one-line-plain/sources.list"
check one-line-plain http://ftp.de.debian.org/debian/ /usr/share/keyrings/debian-archive-keyring.gpg

# No source at all, and one for another release only.
mk none
check none - -
mk other-release
echo "deb http://deb.debian.org/debian trixie main" >"$root/other-release/sources.list"
check other-release - -

if [ $failures -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
