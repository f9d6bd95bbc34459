#!/usr/bin/env bash
# The about box through the driver: the version check against a local web server
# (newer, equal-or-older, no file) and with no server at all.
set -u
drive="$1/sorvelin-drive"
. "${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}/tests/support/oracles.sh"
need_oracle python3
work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail=0

# The maker's download folder, served on a free port of 127.0.0.1 only.
mkdir -p "$work/www/files" "$work/tmp"
"$PYTHON3" -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 200); do
    port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9][0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.05
done
if [ -z "$port" ]; then
    echo "FAIL: the local web server did not start"; cat "$work/server.log"; exit 1
fi
web="http://127.0.0.1:$port"
inf="$work/www/files/sorvelin-drive.INF"

# Runs "about" against WEB; compares the lines that do not depend on the machine,
# checks those that do, and that no temporary file is left behind.
check() { # name web expected-tail
    local out status fixed
    out=$(printf 'about\n' | SORVELIN_WEB_URL="$2" TMPDIR="$work/tmp" "$drive" 2>&1)
    status=$?
    fixed=$(printf '%s\n' "$out" | grep -v -e '^lblWindowsVersion: ' -e '^lblCompilerVersion: ' -e '^lblVersion: ')
    local want="lblApplicationTitle: Sorvelin
lblVersionHistory: Version History
lblWebSite: $2
$3"
    if [ "$status" != 0 ] || [ "$fixed" != "$want" ] ||
        ! printf '%s\n' "$out" | grep -Eq '^lblVersion: Version [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' ||
        ! printf '%s\n' "$out" | grep -Eq '^lblWindowsVersion: .+' ||
        ! printf '%s\n' "$out" | grep -Eq '^lblCompilerVersion: Compiled with .+ [0-9]'; then
        printf 'FAIL %s: status %s\n--- got\n%s\n--- wanted (besides version, system and compiler)\n%s\n' \
            "$1" "$status" "$out" "$want"
        fail=1
    fi
    if [ -n "$(ls -A "$work/tmp")" ]; then
        printf 'FAIL %s: temporary files left: %s\n' "$1" "$(ls -A "$work/tmp")"
        fail=1
        rm -rf "$work/tmp"/* "$work/tmp"/.[!.]*
    fi
}

printf '[file1]\r\nnewversion=65535.0.0.0\r\n[update]\r\ndescr=Faster merge\\nExport fixed\\Nmore\r\n[action]\r\nrunbefore=setup.exe\r\n' >"$inf"
check "newer version" "$web" 'New version available: yes
memNews: Faster merge\nExport fixed\nmore'

printf '[file1]\nnewversion=0.0.0.0\n[update]\ndescr=Old news\n' >"$inf"
check "older version" "$web" 'New version available: no
memNews: Old news'

rm -f "$inf"
check "no version file" "$web" 'New version available: no
memNews:'

check "no server" "http://127.0.0.1:1" 'New version available: no
memNews:'

exit $fail
