#!/usr/bin/env bash
# Password-encrypted workbooks through the driver. Opening asks for no password:
# files encrypted with the default password (a LibreOffice xls whose structure
# is protected, an xlsx package encrypted with it) open as their plain twins
# show; files with a password of their own are reported by name as protected
# by a password the program does not know, and the other files still open. Fixtures:
# tests/fixtures/engine/encrypted/make_fixtures.sh.
set -u
drive="$1/sorvelin-drive"
fix="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}/tests/fixtures/engine/encrypted"
fail=0
check() { # name expected-status expected-output script
    local out status
    out=$(printf '%s' "$4" | "$drive" 2>&1)
    status=$?
    if [ "$status" != "$2" ] || [ "$out" != "$3" ]; then
        printf 'FAIL %s: status %s (wanted %s)\n--- got\n%s\n--- wanted\n%s\n' "$1" "$status" "$2" "$out" "$3"
        fail=1
    fi
}

table='name	value
alpha	12.5
beta	3'

check "default password" 0 "message: Files are loaded
$table
$table" "open $fix/structure.xls $fix/default_lo.xlsx
dump in 0
dump in 1
"

# Each failing file is reported (by name, where the open flow names files).
out=$(printf 'open %s %s %s\ntabs\n' "$fix/rc4_abc.xls" "$fix/agile_lo.xlsx" "$fix/plain.xls" | "$drive" 2>&1)
status=$?
wanted='message: Files are loaded
plain.xls'
if [ "$status" != 1 ] || [ "$(printf '%s\n' "$out" | grep -c '^error: .*: The file is protected by a password\. The program opens only files encrypted with the default password\.$')" != 2 ] ||
    [ "$(printf '%s\n' "$out" | tail -n 2)" != "$wanted" ]; then
    printf 'FAIL own password: status %s\n%s\n' "$status" "$out"
    fail=1
fi
exit $fail
