#!/usr/bin/env bash
# Excel workbooks cannot be read or written yet: the driver reports a clear error and status 1.
set -u
drive="$1/sorvelin-drive"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
: > "$dir/Book One.xlsx"

out=$(printf 'open "%s"\ntabs\nsave-excel "%s"\n' "$dir/Book One.xlsx" "$dir/out.xlsx" | "$drive" 2>&1)
status=$?
want="error: Excel workbooks are not supported yet: cannot open $dir/Book One.xlsx
error: \"Save Excel\" is disabled"
if [ "$status" != 1 ] || [ "$out" != "$want" ]; then
    printf 'FAIL open workbook: status %s\n%s\n' "$status" "$out"
    fail=1
fi
if [ -e "$dir/out.xlsx" ]; then echo "FAIL a file was written"; fail=1; fi

# A script that cannot be read ends with status 2 before anything runs.
"$drive" "$dir/missing-script" >/dev/null 2>&1
status=$?
if [ "$status" != 2 ]; then echo "FAIL unreadable script: status $status"; fail=1; fi

exit $fail
