#!/usr/bin/env bash
# "Save Excel" keeps the values a workbook held: a workbook written by openpyxl with dates shown
# as dd/mm/yyyy, as "mmm d, yyyy" and as "yyyy-mm-dd hh:mm", numbers with thousands separators
# and percents is opened, merged and saved under several locales; openpyxl reads every saved
# value equal to the source's and LibreOffice shows each date whole. Text a CSV file held is typed
# in the user's date order, and an ISO date-time keeps its date.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3-openpyxl
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

"$PYTHON3" - "$dir/source.xlsx" <<'EOF'
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Day", "Ordered", "Logged", "Amount", "Share", "Rounded"])
rows = [
    (datetime.datetime(2024, 1, 2), datetime.datetime(2024, 3, 5), datetime.datetime(2024, 1, 15, 14, 30),
     1234567.891, 0.125, 1.2345),
    (datetime.datetime(2024, 1, 12), datetime.datetime(2023, 12, 31), datetime.datetime(2024, 2, 29, 0, 5),
     -9876.5, 0.5, 2.25),
    (datetime.datetime(2024, 1, 13), datetime.datetime(2024, 7, 4), datetime.datetime(2023, 6, 1, 23, 59),
     1000, 1.0, 1e-3),
    (datetime.datetime(2024, 1, 28), datetime.datetime(2024, 11, 11), datetime.datetime(2024, 12, 31, 12, 0),
     0.5, 0.0333, 12345.678),
]
formats = ["dd/mm/yyyy", "mmm d, yyyy", "yyyy-mm-dd hh:mm", "#,##0.00", "0.0%", "0.0"]
for row in rows:
    ws.append(list(row))
for r in range(2, len(rows) + 2):
    for c, f in enumerate(formats, start=1):
        ws.cell(r, c).number_format = f
wb.save(sys.argv[1])
EOF

# The values of the first sheet by row, as openpyxl reads them.
values() { # FILE
    "$PYTHON3" - "$1" <<'EOF'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(values_only=True):
    print("|".join(repr(v) for v in row))
EOF
}
want=$(values "$dir/source.xlsx")

for locale in C en_GB.UTF-8 de_DE.UTF-8 en_US.UTF-8; do
    out=$(printf 'open %s\nmerge\nsave-excel %s\n' "$dir/source.xlsx" "$dir/saved.xlsx" |
        LC_ALL="$locale" LANG="$locale" "$drive" 2>&1)
    got=$(values "$dir/saved.xlsx" 2>&1)
    if [ "$got" != "$want" ]; then
        printf 'FAIL workbook values under %s:\n%s\n--- saved\n%s\n--- source\n%s\n' "$locale" "$out" "$got" "$want"
        fail=1
    fi
done

# LibreOffice shows each date whole: the day, the month and the year, and the time where there is one.
if have_oracle soffice-calc; then
    (cd "$dir" && HOME="$dir" "$SOFFICE" --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true' --outdir "$dir/lo" "$dir/saved.xlsx" >/dev/null 2>&1)
    shown=$(cat "$dir/lo/saved.csv" 2>/dev/null | tr -d '\r')
    wanted='Day,Ordered,Logged,Amount,Share,Rounded
02/01/2024,"Mar 5, 2024",2024-01-15 14:30,"1,234,567.89",12.5%,1.2
12/01/2024,"Dec 31, 2023",2024-02-29 00:05,"-9,876.50",50.0%,2.3
13/01/2024,"Jul 4, 2024",2023-06-01 23:59,"1,000.00",100.0%,0.0
28/01/2024,"Nov 11, 2024",2024-12-31 12:00,0.50,3.3%,12345.7'
    if [ "$shown" != "$wanted" ]; then
        printf 'FAIL LibreOffice shows:\n%s\n--- wanted\n%s\n' "$shown" "$wanted"
        fail=1
    fi
fi

# Texts, Booleans and errors: each saved cell is of the source's type with the source's value,
# read by openpyxl from xlsx and by xlrd from xls, a title that looks like a number included. The
# first column is removed before the save.
"$PYTHON3" - "$dir/kinds.xlsx" <<'EOF'
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Dropped", "Code", "Exp", "Day", "Word", "Calc", "Array", "Markup", "Flag", "Err", "Div", "2024"])
ws.append(["x", "00123", "1e5", "12/01/2024", "TRUE", "=1+1", "{1}", "<b>x</b>", True, "#N/A", "#DIV/0!", 42])
ws.append(["y", "0042", "2E-3", "2024-01-15", "false", "=A1", "{2,3}", "a<b>c", False, "#VALUE!", "#REF!", 3.5])
for row in ws.iter_rows(min_row=2):
    for c in row:
        if isinstance(c.value, str) and c.value.startswith("="):
            c.data_type = "s"
wb.save(sys.argv[1])
EOF
# Each cell of the first sheet as type:value from column FIRST (1-based) on: s text, n number,
# b Boolean, e error; an empty cell or text as nothing.
kinds() { # FILE FIRST
    "$PYTHON3" - "$1" "$2" <<'EOF'
import sys
name, first = sys.argv[1], int(sys.argv[2]) - 1
rows = []
if name.endswith(".xls"):
    import xlrd
    sh = xlrd.open_workbook(name).sheet_by_index(0)
    kind = {xlrd.XL_CELL_TEXT: "s", xlrd.XL_CELL_NUMBER: "n", xlrd.XL_CELL_BOOLEAN: "b", xlrd.XL_CELL_ERROR: "e"}
    for r in range(sh.nrows):
        row = []
        for c in sh.row(r):
            v = {xlrd.XL_CELL_BOOLEAN: bool, xlrd.XL_CELL_NUMBER: float}.get(c.ctype, lambda v: v)(c.value)
            if c.ctype == xlrd.XL_CELL_ERROR: v = xlrd.error_text_from_code[c.value]
            row.append((kind.get(c.ctype, "?%d" % c.ctype), v))
        rows.append(row)
else:
    import openpyxl
    rows = [[(c.data_type, float(c.value) if c.data_type == "n" and c.value is not None else c.value) for c in row]
            for row in openpyxl.load_workbook(name).active.iter_rows()]
for row in rows:
    cells = ["" if v in ("", None) else "%s:%r" % (t, v) for t, v in row[first:]]
    while cells and not cells[-1]: cells.pop()
    print("|".join(cells))
EOF
}
# Saves FILE through open, COMMANDS, merge and Save Excel as each of xlsx and xls under each of
# the locales and compares the saved cells with WANT.
check_kinds() { # WHAT FILE COMMANDS WANT
    local locale ext out got
    for locale in C de_DE.UTF-8; do
        for ext in $exts; do
            out=$(printf "open %s\n${3}merge\nsave-excel %s\n" "$2" "$dir/kinds_saved.$ext" |
                LC_ALL="$locale" LANG="$locale" "$drive" 2>&1)
            got=$(kinds "$dir/kinds_saved.$ext" 1 2>&1)
            if [ "$got" != "$4" ]; then
                printf 'FAIL %s in %s under %s:\n%s\n--- saved\n%s\n--- source\n%s\n' "$1" "$ext" "$locale" "$out" \
                    "$got" "$4"
                fail=1
            fi
        done
    done
}
exts=xlsx
have_oracle python3-xlrd && exts="xlsx xls"
check_kinds "texts, Booleans and errors" "$dir/kinds.xlsx" 'remove 0 1 1 0\n' "$(kinds "$dir/kinds.xlsx" 2)"
# A workbook Excel wrote: formulas whose stored results are a number, texts, a Boolean and an error.
excel="$src/../shared/corpus/files/xlrd__samples__formula_test_sjmachin.xls"
if [ ! -f "$excel" ]; then
    echo "SKIPPED: $excel is missing"
    oracle_skipped=1
elif have_oracle python3-xlrd; then
    check_kinds "stored formula results" "$excel" '' "$(kinds "$excel" 1)"
fi

# Text from a CSV file is typed anew, in the user's own date order; an ISO date-time keeps its date.
printf 'When,Stamp\r\n02/01/2024,2024-01-15 14:30\r\n' >"$dir/typed.csv"
typed() { # LOCALE
    printf 'open %s\nmerge\nsave-excel %s\n' "$dir/typed.csv" "$dir/typed.xlsx" |
        LC_ALL="$1" LANG="$1" "$drive" >/dev/null 2>&1
    "$PYTHON3" - "$dir/typed.xlsx" <<'EOF'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
a, b = ws["A2"], ws["B2"]
print(repr(a.value), repr(b.value), b.number_format)
EOF
}
for case in "en_GB.UTF-8|datetime.datetime(2024, 1, 2, 0, 0)" "C|datetime.datetime(2024, 2, 1, 0, 0)"; do
    locale=${case%%|*}
    got=$(typed "$locale")
    case "$got" in
    "${case#*|} datetime.datetime(2024, 1, 15, 14, 30) m/d/yy h:mm"*) ;;
    *)
        printf 'FAIL typed text under %s: %s\n' "$locale" "$got"
        fail=1
        ;;
    esac
done

oracle_exit $fail
