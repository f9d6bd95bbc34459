#!/usr/bin/env bash
# What the user reads when a file fails: the file's name, then what failed and why, in the
# program's own words. A file that is no workbook; xlsx packages missing a part, cut short or
# without their relationships; a save on a full disk (a file size limit stands in for it); a file
# too big for the memory left. Each failing file stops only itself: the file after it is read.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
printf 'a,b\n1,2\n' >"$dir/ok.csv"
printf 'just some text\n' >"$dir/text.xls"
"$PYTHON3" "$src/tests/fixtures/make_one_text_many_cells.py" "$dir/base.xlsx" 10 4 || exit 1
"$PYTHON3" - "$dir" <<'EOF' || exit 1
import sys, zipfile
d = sys.argv[1]
base = zipfile.ZipFile(d + "/base.xlsx")
def make(name, change):
    with zipfile.ZipFile(d + "/" + name, "w") as z:
        for n in base.namelist():
            data = change(n, base.read(n))
            if data is not None:
                z.writestr(n, data)
make("no-sheet.xlsx", lambda n, b: None if n == "xl/worksheets/sheet1.xml" else b)
make("cut-sheet.xlsx", lambda n, b: b[: len(b) // 2] if n == "xl/worksheets/sheet1.xml" else b)
make("no-rels.xlsx", lambda n, b: None if n == "_rels/.rels" else b)
EOF

check() { # NAME EXPECTED SCRIPT [ULIMIT-OPTION VALUE]
    local out
    if [ -n "${4:-}" ]; then
        out=$(printf '%s\n' "$3" | (ulimit "$4" "$5" && trap '' XFSZ && "$drive") 2>&1)
    else
        out=$(printf '%s\n' "$3" | "$drive" 2>&1)
    fi
    if [ "$out" != "$2" ]; then
        printf 'FAIL %s:\n%s\nexpected:\n%s\n' "$1" "$out" "$2"
        fail=1
    fi
}

check "not a workbook" "$(printf '%s\n' \
    "error: text.xls: The file is not in any of the formats supported by Sorvelin (Excel 2 or newer, pxl, text or xlsx)." \
    "error: no-sheet.xlsx: Invalid xlsx file. A part the package refers to is missing." \
    "error: cut-sheet.xlsx: Invalid xlsx file. Reached the end of the xml file." \
    "error: no-rels.xlsx: Invalid xlsx file. A part of the package is damaged or not as the format has it." \
    "message: Files are loaded")" \
    "open $dir/text.xls $dir/no-sheet.xlsx $dir/cut-sheet.xlsx $dir/no-rels.xlsx $dir/ok.csv"

# A file may grow to 1 KB: every save needs more.
check "full disk" "$(printf '%s\n' "message: Files are loaded" "message: Merge is done." \
    "error: $dir/out.xls: Stream write Error (File too large)" \
    "error: $dir/out.xlsx: Stream write Error (File too large)")" \
    "$(printf '%s\n' "open $dir/ok.csv" merge "save-excel $dir/out.xls" "save-excel $dir/out.xlsx")" -f 1
if ls "$dir" | grep -q 'out\.'; then
    echo "FAIL full disk left $(ls "$dir" | grep 'out\.')"
    fail=1
fi

# 220 MB of distinct values, read with at most 250 MB of address space.
awk 'BEGIN { for (r = 0; r < 5000000; r++) printf "r%dc1,r%dc2,r%dc3,text %d\n", r, r, r, r }' >"$dir/huge.csv"
check "out of memory" "$(printf '%s\n' "error: huge.csv: There is not enough memory to read it." \
    "message: Files are loaded" "ok.csv")" "$(printf '%s\n' "open $dir/huge.csv $dir/ok.csv" tabs)" -v 250000
exit "$fail"
