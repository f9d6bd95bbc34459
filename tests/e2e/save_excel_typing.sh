#!/usr/bin/env bash
# "Save Excel" types a CSV's texts as a spreadsheet user would: a text becomes a date only where
# it is written as one. A table of operators, numbers parted by spaces or points, and dates and
# times (../shared/cases/made/typing.csv) and the real file of Swedish postcodes and dd-mm-yyyy
# dates (../shared/cases/poi__46904-Worksheet.csv) go through Open, Merge and Save Excel under
# en_US and en_GB; openpyxl and xlrd read every text back as it was, the number it types to, or a
# date where the text is written as a date (tests/support/typed_texts.py states the rule again).
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3-openpyxl python3-xlrd
cases="$src/../shared/cases"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
check="$src/tests/support/typed_texts.py"

if [ ! -f "$cases/made/typing.csv" ] || [ ! -f "$cases/poi__46904-Worksheet.csv" ]; then
    echo "SKIPPED: the cases of $cases are missing"
    oracle_skipped=1
    oracle_exit "$fail"
fi

# Saves CSV through Open, Merge and Save Excel as SAVED under LOCALE; says so when the driver does not.
save() { # CSV SAVED LOCALE
    local out
    rm -f "$2"
    out=$(printf 'open %s\nmerge\nsave-excel %s\n' "$1" "$2" | LC_ALL="$3.UTF-8" LANG="$3.UTF-8" "$drive" 2>&1)
    if grep -q "^error:" <<<"$out" || [ ! -s "$2" ]; then
        printf 'FAIL %s was not saved under %s:\n%s\n' "$1" "$3" "$out"
        fail=1
        return 1
    fi
}

for locale in en_US en_GB; do
    for ext in xlsx xls; do
        save "$cases/made/typing.csv" "$dir/typing.$ext" "$locale" &&
            { "$PYTHON3" "$check" table "$dir/typing.$ext" "$locale" "$cases/made/typing.csv" || fail=1; }
    done
    save "$cases/poi__46904-Worksheet.csv" "$dir/postcodes.xlsx" "$locale" &&
        { "$PYTHON3" "$check" cells "$dir/postcodes.xlsx" "$cases/poi__46904-Worksheet.csv" "$locale" || fail=1; }
done

oracle_exit "$fail"
