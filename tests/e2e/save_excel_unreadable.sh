#!/usr/bin/env bash
# What an open reports as not read is not carried into a save: a workbook written by openpyxl
# whose cell has a number format of 300 zeros (longer than a workbook holds) opens with "1 number
# format could not be read", and Save Excel writes it as xlsx and as xls, openpyxl and xlrd reading
# every value back and the other cell's format kept. And a save that fails on a cell holding NUL
# bytes and other control characters shows the whole message, those characters escaped.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3-openpyxl python3-xlrd
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

"$PYTHON3" - "$dir/zeros.xlsx" <<'EOF'
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Amount", "Price"])
ws.append([1234.5, 7])
ws.append([-2.25, 8.5])
for r in (2, 3):
    ws.cell(r, 1).number_format = "0." + "0" * 300
    ws.cell(r, 2).number_format = "0.00"
wb.save(sys.argv[1])
EOF

out=$(printf 'open %s\nmerge\nsave-excel %s\nsave-excel %s\n' "$dir/zeros.xlsx" "$dir/saved.xlsx" "$dir/saved.xls" |
    "$drive" 2>&1)
if ! printf '%s\n' "$out" | grep -qF "zeros.xlsx: 1 number format could not be read" ||
    printf '%s\n' "$out" | grep -q '^error:'; then
    printf 'FAIL the open or a save of the long format:\n%s\n' "$out"
    fail=1
fi
got=$("$PYTHON3" - "$dir/saved.xlsx" "$dir/saved.xls" <<'EOF' 2>&1
import sys, openpyxl, xlrd
ws = openpyxl.load_workbook(sys.argv[1]).active
print([[c.value for c in row] for row in ws.iter_rows()], ws.cell(2, 2).number_format)
book = xlrd.open_workbook(sys.argv[2], formatting_info=True)
sheet = book.sheet_by_index(0)
price = book.format_map[book.xf_list[sheet.cell_xf_index(1, 1)].format_key].format_str
print([sheet.row_values(r) for r in range(sheet.nrows)], price)
EOF
)
want="[['Amount', 'Price'], [1234.5, 7], [-2.25, 8.5]] 0.00
[['Amount', 'Price'], [1234.5, 7.0], [-2.25, 8.5]] 0.00"
if [ "$got" != "$want" ]; then
    printf 'FAIL the saved values:\n%s\n--- wanted\n%s\n' "$got" "$want"
    fail=1
fi

# A cell longer than a workbook's text holds, beginning with NUL bytes and a tab.
"$PYTHON3" - "$dir/nul.csv" <<'EOF'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"Name;Note\nx;\x00\x00\tstart" + b"y" * 40000 + b"\n")
EOF
out=$(printf 'open %s\nmerge\nsave-excel %s\n' "$dir/nul.csv" "$dir/nul.xlsx" | "$drive" 2>&1)
# The driver prints a backslash of a message as two.
line=$(printf '%s\n' "$out" | grep '^error:')
case "$line" in
*'The string "\\x00\\x00\\tstartyyy'*'..." is longer than the maximum allowed by Excel (32767 characters)'*) ;;
*)
    printf 'FAIL the message of a cell with NUL bytes:\n%s\n' "$out"
    fail=1
    ;;
esac
oracle_exit "$fail"
