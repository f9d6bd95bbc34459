#!/usr/bin/env bash
# Excel workbooks through the driver: opened into tabs as LibreOffice shows them, merged with
# a CSV file and saved as a workbook that xlrd and LibreOffice read back; files
# that cannot be read are reported and the others still open. Fixtures:
# tests/fixtures/bridge/make_fixtures.sh.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
fix="$src/tests/fixtures/bridge"
. "$src/tests/support/oracles.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
need_oracle python3

# Every non-empty cell of LibreOffice's CSV equals the driver's dump of the tab.
parity() { # name workbook csv
    local out status
    out=$(printf 'open "%s"\ndump in 0\n' "$2" | "$drive" 2>&1)
    status=$?
    if [ "$status" != 0 ]; then
        printf 'FAIL %s: status %s\n%s\n' "$1" "$status" "$out"
        fail=1
        return
    fi
    printf '%s\n' "$out" | tail -n +2 >"$dir/dump.txt"
    "$PYTHON3" - "$dir/dump.txt" "$3" "$1" <<'EOF' || fail=1
import csv, sys
rows = []
for line in open(sys.argv[1], encoding="utf-8").read().split("\n"):
    cells = []
    for cell in line.split("\t"):
        out, i = "", 0
        while i < len(cell):
            if cell[i] == "\\" and i + 1 < len(cell):
                out += {"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}[cell[i + 1]]
                i += 2
            else:
                out += cell[i]
                i += 1
        cells.append(out.replace("\r\n", "\n"))
    rows.append(cells)
want = list(csv.reader(open(sys.argv[2], encoding="utf-8", newline="")))
bad = 0
for r, row in enumerate(want):
    for c, text in enumerate(row):
        if not text:
            continue
        got = rows[r][c] if r < len(rows) and c < len(rows[r]) else None
        if got != text:
            print("FAIL %s: row %d col %d: got %r, LibreOffice shows %r" % (sys.argv[3], r, c, got, text))
            bad = 1
sys.exit(bad)
EOF
}
parity "xlsx display" "$fix/display.xlsx" "$fix/display.lo.csv"
parity "xls display" "$fix/display.xls" "$fix/display.xls.lo.csv"
parity "excel 95" "$src/tests/fixtures/engine/xls/biff5/values.xls" "$src/tests/fixtures/engine/xls/biff5/values.lo.csv"

# A damaged and an empty workbook are reported, a missing one named as not found; the files after
# them still open.
head -c 3000 /dev/urandom >"$dir/damaged.xls"
: >"$dir/empty.xlsx"
out=$(printf 'open "%s" "%s" "%s" "%s"\ntabs\n' "$dir/missing.xlsx" "$dir/damaged.xls" "$dir/empty.xlsx" \
    "$fix/merge_c.csv" | "$drive" 2>&1)
status=$?
errors=$(printf '%s\n' "$out" | grep -c '^error: ')
if [ "$status" != 1 ] || [ "$errors" != 2 ] ||
    [ "$(printf '%s\n' "$out" | grep -v '^error: ')" != "message: Files are loaded\\n\\nmissing.xlsx: not found
merge_c.csv" ]; then
    printf 'FAIL unreadable workbooks: status %s\n%s\n' "$status" "$out"
    fail=1
fi

# One open of every kind of file, two of them broken: each failure is named, the other files
# become tabs (the macro workbook too), and the open reports success. Fixtures:
# tests/fixtures/open/make_fixtures.sh.
opened="$src/tests/fixtures/open"
printf 'k,v\r\n1,2\r\n' >"$dir/good.csv"
printf '<?xml version="1.0"?>\n<L><R><a>x</a></R>\n' >"$dir/bad.xml"
cp "$opened/good.xlsx" "$opened/macro.xlsm" "$dir/"
head -c 1500 "$opened/good.xlsx" >"$dir/damaged.xlsx"
out=$(cd "$dir" && printf 'open good.csv bad.xml good.xlsx damaged.xlsx macro.xlsm\ntabs\ndump in 2\n' |
    "$drive" 2>&1)
status=$?
errors=$(printf '%s\n' "$out" | grep '^error: ' | cut -d: -f2)
if [ "$status" != 1 ] || [ "$errors" != " bad.xml
 damaged.xlsx" ] || [ "$(printf '%s\n' "$out" | grep -v '^error: ')" != "message: Files are loaded
good.csv
good.xlsx
macro.xlsm
id	name
1	Ann
2	Bob" ]; then
    printf 'FAIL one open of good and broken files: status %s\n%s\n' "$status" "$out"
    fail=1
fi

# A formula this engine cannot parse (written by openpyxl) or read (an xls token no reader
# knows) shows the result the file stored, and the closing message names the formula each file lost.
out=$(printf 'open "%s" "%s"\ndump in 0\ndump in 1\n' "$opened/refused_formula.xlsx" "$opened/refused_formula.xls" |
    "$drive" 2>&1)
if [ "$out" != "message: Files are loaded\n\nrefused_formula.xlsx: 1 formula could not be read\nrefused_formula.xls: 1 formula could not be read
value	total
2	3.00
1	
value	total
2	6.00" ]; then
    printf 'FAIL a formula that does not parse:\n%s\n' "$out"
    fail=1
fi

# Open, merge and save as a workbook: numbers arrive as numbers and the day column as dates.
want="id|name|amount|day
1|Ann|10.5|2024-01-01
2|Bob|21|2024-01-02
3|Cyril|31.5|2024-01-03
4|Dora|42|2024-01-04
5|Emil|52.5|2024-01-05"
for f in out.xls out.xlsx; do
    out=$(printf 'open %s %s %s\nmerge\nsave-excel %s\n' "$fix/merge_a.xlsx" "$fix/merge_b.xls" "$fix/merge_c.csv" \
        "$dir/$f" | "$drive" 2>&1)
    status=$?
    if [ "$status" != 0 ] || [ "$out" != "message: Files are loaded
message: Merge is done." ]; then
        printf 'FAIL open, merge and save %s: status %s\n%s\n' "$f" "$status" "$out"
        fail=1
    fi
done
if have_oracle python3-xlrd; then
    got=$("$PYTHON3" - "$dir/out.xls" <<'EOF' 2>&1
import sys
import xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
ws = book.sheet_by_index(0)
for r in range(ws.nrows):
    out = []
    for c in range(ws.ncols):
        cell = ws.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_DATE:
            out.append(xlrd.xldate_as_datetime(cell.value, book.datemode).date().isoformat())
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            out.append("%g" % cell.value)
        elif cell.ctype == xlrd.XL_CELL_TEXT and cell.value[:1].isdigit():
            out.append("TEXT:" + cell.value)  # a number or date left as text
        else:
            out.append(str(cell.value))
    print("|".join(out))
EOF
)
    [ "$got" = "$want" ] || { printf 'FAIL xlrd reads out.xls:\n%s\n' "$got"; fail=1; }
fi
if have_oracle python3-openpyxl; then
    got=$("$PYTHON3" - "$dir/out.xlsx" <<'EOF' 2>&1
import sys
import openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in ws.iter_rows():
    out = []
    for cell in row:
        if cell.is_date:
            out.append(cell.value.date().isoformat())
        elif cell.data_type == "n":
            out.append("%g" % cell.value)
        elif isinstance(cell.value, str) and cell.value[:1].isdigit():
            out.append("TEXT:" + cell.value)  # a number or date left as text
        else:
            out.append(str(cell.value))
    print("|".join(out))
EOF
)
    [ "$got" = "$want" ] || { printf 'FAIL openpyxl reads out.xlsx:\n%s\n' "$got"; fail=1; }
fi
if have_oracle soffice-calc; then
    for f in out.xls out.xlsx; do
        mkdir -p "$dir/lo-$f"
        soffice --headless "-env:UserInstallation=file://$dir/profile" \
            --convert-to 'csv:Text - txt - csv (StarCalc):124,34,76,1,,0,false,true,true' --outdir "$dir/lo-$f" \
            "$dir/$f" >/dev/null 2>&1
        # The day column as LibreOffice shows it (m/d/yyyy, perhaps with a time of 0:00) in ISO form.
        got=$("$PYTHON3" -c '
import re, sys
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    cells = line.split("|")
    m = re.fullmatch(r"(\d+)/(\d+)/(\d{4})( 0?0:00(:00)?)?", cells[-1])
    if m:
        cells[-1] = "%s-%02d-%02d" % (m.group(3), int(m.group(1)), int(m.group(2)))
    print("|".join(cells))
' "$dir/lo-$f/${f%.*}.csv" 2>&1)
        [ "$got" = "$want" ] || { printf 'FAIL LibreOffice converts %s:\n%s\n' "$f" "$got"; fail=1; }
    done
fi

# A save that fails writes nothing and leaves the table as it was.
out=$(printf 'open %s\nmerge\nsave-excel %s\ndump out\n' "$fix/merge_c.csv" "$dir/no/such/folder/out.xlsx" |
    "$drive" 2>&1)
status=$?
if [ "$status" != 1 ] || ! printf '%s\n' "$out" | grep -q '^error: ' ||
    [ "$(printf '%s\n' "$out" | tail -2)" != "id	name	amount	day
5	Emil	52.5	2024-01-05" ] || [ -e "$dir/no" ]; then
    printf 'FAIL failed save: status %s\n%s\n' "$status" "$out"
    fail=1
fi

# A script that cannot be read ends with status 2 before anything runs.
"$drive" "$dir/missing-script" >/dev/null 2>&1
status=$?
if [ "$status" != 2 ]; then echo "FAIL unreadable script: status $status"; fail=1; fi

oracle_exit $fail
