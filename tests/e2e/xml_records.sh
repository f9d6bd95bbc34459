#!/usr/bin/env bash
# XML files through the driver: a file whose first record is data opens with its element names
# as the header and every record as a data row, each value under its element's name; the
# program's own XML export, whose records leave empty cells out, opens again as the grid that
# was exported, blank header cells and all. Fixtures: tests/fixtures/xml/make_fixtures.py (people/).
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
dir="$src/tests/fixtures/xml/people"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
. "$src/tests/support/drive.sh"

people="name	date	amount	mail
Xavier	06/03/2024	12.50	x@example.com
Yvonne & Co	07/03/2024		y@example.com
Zed <z>		3	"
run "first record is data" 0 "message: Files are loaded
$people
message: Merge is done.
$people" "open $dir/people.xml
dump in 0
merge
dump out
"

# The CSV's grid, merged, exported to XML and opened again: the same cells, empty ones included.
merged=$(printf 'open %s\nmerge\ndump out\n' "$dir/holes.csv" | "$drive" 2>&1 | sed '1,2d')
[ "$(printf '%s\n' "$merged" | sed -n 2p)" = $'\t£5\ta@example.com\t' ] ||
    { printf 'FAIL holes.csv read as\n%s\n' "$merged"; fail=1; }
run "export read back" 0 "message: Files are loaded
message: Merge is done.
message: File is saved.
message: Files are loaded
$merged" "open $dir/holes.csv
merge
export XML $out/holes.xml
open $out/holes.xml
dump in 0
"

# A title over blank header cells and columns empty in some records: every column keeps its place
# and its header text, a blank header stays blank, in the file (Python's XML parser rebuilds the
# grid from the element names of the first record) and opened again through the driver.
merged=$(printf 'open %s\nmerge\ndump out\n' "$dir/blank_header.csv" | "$drive" 2>&1 | sed '1,2d')
run "blank headers read back" 0 "message: Files are loaded
message: Merge is done.
message: File is saved.
message: Files are loaded
$merged" "open $dir/blank_header.csv
merge
export XML $out/blank.xml
open $out/blank.xml
dump in 0
"
got=$(/usr/bin/python3 - "$out/blank.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
records = list(ET.parse(sys.argv[1]).getroot())
columns = [e.tag for e in records[0]]
for rec in records:
    cells = {e.tag: e.text or "" for e in rec}
    print("\t".join(cells.get(t, "") for t in columns))
PY
)
[ "$got" = "$merged" ] || { printf 'FAIL blank_header.xml parsed as\n%s\n--- wanted\n%s\n' "$got" "$merged"; fail=1; }
exit $fail
