#!/usr/bin/env bash
# Opening CSV and XML files into tabs, merging them and removing rows and columns,
# through the driver on files written by Python (tests/fixtures/xml/make_fixtures.py).
set -u
drive="$1/sorvelin-drive"
dir="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}/tests/fixtures/xml/open_merge"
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

# The first tab's header, then every tab's non-empty data rows; the text file is skipped, and named.
check "open and merge" 0 "message: Files are loaded\\n\\nc.txt: not a type the program reads
a.csv
b.xml
message: Merge is done.
name	city	qty
Ann	Paris	3
Smith, J	Rome	5
Bob	Oslo	2
Cy	Köln	7" "open $dir/a.csv $dir/b.xml $dir/c.txt
tabs
merge
dump out
"

# Two data rows from row 1 and the first column, in tabs 1 and 2 only.
check "remove in a range of tabs" 0 "message: Files are loaded\\n\\nc.txt: not a type the program reads
city	qty
Rome	5
City	Qty
Köln	7
id	note
9	last
message: Merge is done.
city	qty
Rome	5
Köln	7
9	last" "open $dir/a.csv $dir/b.xml $dir/c.txt $dir/d.csv
remove 2 1 1 0 1 2
dump in 0
dump in 1
dump in 2
merge
dump out
"

# Both counts 0 leave OK disabled: the dialog is cancelled and nothing changes.
check "nothing to remove" 1 "message: Files are loaded
error: \"OK\" is disabled
id	note
9	last" "open $dir/d.csv
remove 0 1 0 0
dump in 0
"

exit $fail
