#!/usr/bin/env bash
# Every text cell holding a digit of the public corpus's workbooks (texts their authors'
# spreadsheet kept as text), written as a one-column CSV and as a two-column CSV, goes through
# Open, Merge and Save Excel under en_US and en_GB: openpyxl reads each text back whole, as the
# number it types to, or as a date only where it is written as a date (tests/support/typed_texts.py).
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3-openpyxl python3-xlrd
corpus="$src/../shared/corpus/files"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check="$src/tests/support/typed_texts.py"

if [ ! -d "$corpus" ]; then
    echo "SKIPPED: no corpus at $corpus"
    oracle_skipped=1
    oracle_exit "$fail"
fi
count=$("$PYTHON3" "$check" corpus-texts "$corpus" "$dir/texts")
echo "$count texts"
if [ "${count:-0}" -lt 10000 ]; then
    echo "FAIL: only ${count:-no} texts read from the corpus"
    fail=1
fi

for columns in 1 2; do
    for locale in en_US en_GB; do
        rm -f "$dir/saved.xlsx"
        out=$(printf 'open %s\nmerge\nsave-excel %s\n' "$dir/texts-$columns.csv" "$dir/saved.xlsx" |
            LC_ALL="$locale.UTF-8" LANG="$locale.UTF-8" "$drive" 2>&1)
        if grep -q "^error:" <<<"$out" || [ ! -s "$dir/saved.xlsx" ]; then
            printf 'FAIL the %s-column CSV was not saved under %s:\n%s\n' "$columns" "$locale" "$out"
            fail=1
            continue
        fi
        "$PYTHON3" "$check" cells "$dir/saved.xlsx" "$dir/texts-$columns.csv" "$locale" || fail=1
    done
done

oracle_exit "$fail"
