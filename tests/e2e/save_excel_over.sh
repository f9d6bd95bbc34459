#!/usr/bin/env bash
# "Save Excel" over files already there: a read-only file (for root and for an ordinary user)
# stays as it was and the error names it; a private file keeps its permissions; a symbolic link
# keeps pointing at the file, which gets the workbook. Fixture: tests/fixtures/bridge.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
fix="$src/tests/fixtures/bridge"
. "$src/tests/support/oracles.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chmod 777 "$dir"
fail=0

save() { # TARGET [USER]: the driver's output of an open, merge and save over TARGET
    local script
    script=$(printf 'open %s\nmerge\nsave-excel %s\n' "$fix/merge_c.csv" "$1")
    if [ -n "${2:-}" ]; then
        printf '%s\n' "$script" | setpriv --reuid="$2" --regid="$2" --clear-groups "$drive" 2>&1
    else
        printf '%s\n' "$script" | "$drive" 2>&1
    fi
}

read_only() { # NAME [USER]
    local target="$dir/$1.xlsx" out
    echo old >"$target"
    [ -n "${2:-}" ] && chown "$2:$2" "$target"
    chmod 444 "$target"
    out=$(save "$target" "${2:-}")
    if ! printf '%s\n' "$out" | grep -qF "error: Cannot create file \"$target\"" ||
        printf '%s\n' "$out" | grep -q 'sorvelin-' || [ "$(cat "$target")" != old ] ||
        [ "$(stat -c %a "$target")" != 444 ]; then
        printf 'FAIL read-only %s:\n%s\n' "$1" "$out"
        fail=1
    fi
}

read_only root
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then read_only nobody 65534; fi

echo old >"$dir/private.xlsx"
chmod 600 "$dir/private.xlsx"
out=$(save "$dir/private.xlsx")
if [ "$(stat -c %a "$dir/private.xlsx")" != 600 ] || [ "$(head -c 2 "$dir/private.xlsx")" != PK ]; then
    printf 'FAIL private file:\n%s\n' "$out"
    fail=1
fi

echo old >"$dir/pointed.xlsx"
ln -s pointed.xlsx "$dir/link.xlsx"
out=$(save "$dir/link.xlsx")
if [ ! -L "$dir/link.xlsx" ] || [ "$(head -c 2 "$dir/pointed.xlsx")" != PK ]; then
    printf 'FAIL symbolic link:\n%s\n' "$out"
    fail=1
fi

# Nothing is left beside the targets.
if ls -A "$dir" | grep -q 'sorvelin-'; then
    echo "FAIL a temporary file is left:"
    ls -A "$dir"
    fail=1
fi

oracle_exit $fail
