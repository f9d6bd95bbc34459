#!/usr/bin/env bash
# "Save Excel" writes the user's own text as it stands. Texts of a CSV and an XML file holding "<",
# ">" and "&" go through Merge and Save Excel to xlsx and xls, and openpyxl and xlrd read each one as
# it was; a text that begins with "=" but is no formula a workbook holds ("=====", a DDE link) is
# saved as text and the save goes on. A workbook's own dd/mm/yyyy format is kept under en_GB, whose
# short date shows the same. A cell of one 8 MiB word ends with a clear message, not a range error.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3-openpyxl python3-xlrd python3-lxml
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0

# Every text cell of the first sheet, one a line, as openpyxl (xlsx) or xlrd (xls) reads it.
texts() { # FILE
    "$PYTHON3" - "$1" <<'EOF'
import sys
name = sys.argv[1]
if name.endswith(".xls"):
    import xlrd
    sh = xlrd.open_workbook(name).sheet_by_index(0)
    rows = [[c.value for c in sh.row(r)] for r in range(sh.nrows)]
else:
    import openpyxl
    # A formula's text would read as a string too: its cells are marked.
    rows = [[c.value + " (formula)" if c.data_type == "f" else c.value for c in row]
            for row in openpyxl.load_workbook(name).active.iter_rows()]
for row in rows:
    for v in row:
        if isinstance(v, str) and v:
            print(repr(v))
EOF
}

# The markup CSV of the issue, texts that begin with "=", and an XML file holding <, > and &.
cat >"$dir/markup.csv" <<'EOF'
Name,Mail,Size,Note
John Smith,John Smith <john@example.com>,size <10>,a < b & c > d
Bold,<b>bold</b>,=====,"=cmd|' /C calc'!A0"
Web,<a href="http://example.com/">link</a>,=WEBSERVICE(,x > y
EOF
cat >"$dir/markup.xml" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<rows>
  <row><Name>Name</Name><Mail>Mail</Mail><Size>Size</Size><Note>Note</Note></row>
  <row><Name>Ann &amp; Co</Name><Mail>&lt;ann@example.com&gt;</Mail><Size>&lt;5&gt;</Size><Note>1 &lt; 2 &amp;&amp; 3 &gt; 2</Note></row>
</rows>
EOF
want="'Name'
'Mail'
'Size'
'Note'
'John Smith'
'John Smith <john@example.com>'
'size <10>'
'a < b & c > d'
'Bold'
'<b>bold</b>'
'====='
\"=cmd|' /C calc'!A0\"
'Web'
'<a href=\"http://example.com/\">link</a>'
'=WEBSERVICE('
'x > y'
'Ann & Co'
'<ann@example.com>'
'<5>'
'1 < 2 && 3 > 2'"
for ext in xlsx xls; do
    out=$(printf 'open %s %s\nmerge\nsave-excel %s\n' "$dir/markup.csv" "$dir/markup.xml" "$dir/markup.$ext" |
        "$drive" 2>&1)
    got=$(texts "$dir/markup.$ext" 2>&1)
    if [ "$got" != "$want" ]; then
        printf 'FAIL texts of the %s save:\n%s\n--- read\n%s\n--- wanted\n%s\n' "$ext" "$out" "$got" "$want"
        fail=1
    fi
done

# A workbook's own dd/mm/yyyy, saved under en_GB (whose short date is dd/mm/yyyy) and en_US: the
# saved xlsx defines the code itself (a built-in short date would show 1/2/2024 to a reader in the
# United States), and the xls's cells show it too.
"$PYTHON3" - "$dir/dates.xlsx" <<'EOF'
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Day"])
ws.append([datetime.datetime(2024, 1, 2)])
ws["A2"].number_format = "dd/mm/yyyy"
wb.save(sys.argv[1])
EOF
for locale in en_GB.UTF-8 en_US.UTF-8; do
    for ext in xlsx xls; do
        out=$(printf 'open %s\nmerge\nsave-excel %s\n' "$dir/dates.xlsx" "$dir/saved.$ext" |
            LC_ALL="$locale" LANG="$locale" "$drive" 2>&1)
        got=$("$PYTHON3" - "$dir/saved.$ext" <<'EOF' 2>&1
import sys, zipfile
name = sys.argv[1]
if name.endswith(".xls"):
    import xlrd
    book = xlrd.open_workbook(name, formatting_info=True)
    xf = book.xf_list[book.sheet_by_index(0).cell_xf_index(1, 0)]
    print(book.format_map[xf.format_key].format_str)
else:
    from lxml import etree
    ns = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
    with zipfile.ZipFile(name) as z:
        styles = etree.fromstring(z.read("xl/styles.xml"))
        sheet = etree.fromstring(z.read("xl/worksheets/sheet1.xml"))
    s = int(sheet.xpath("//m:c[@r='A2']/@s", namespaces=ns)[0])
    fmt = int(styles.xpath("m:cellXfs/m:xf", namespaces=ns)[s].get("numFmtId"))
    codes = {int(n.get("numFmtId")): n.get("formatCode") for n in styles.xpath("m:numFmts/m:numFmt", namespaces=ns)}
    print(codes.get(fmt, "built-in %d" % fmt))
EOF
        )
        if [ "$got" != "dd/mm/yyyy" ]; then
            printf 'FAIL the date format of the %s save under %s: %s\n%s\n' "$ext" "$locale" "$got" "$out"
            fail=1
        fi
    done
done

# One word of 8 MiB: more than a cell of a workbook holds. The save ends with a message that says
# so, never "Range check error", and the window goes on.
"$PYTHON3" -c "
import sys
with open(sys.argv[1], 'w') as f:
    f.write('Word,Next\n' + 'x' * (8 << 20) + ',after\n')
" "$dir/word.csv"
out=$(printf 'open %s\nmerge\nsave-excel %s\n' "$dir/word.csv" "$dir/word.xlsx" | "$drive" 2>&1 | sed 's/x\{40,\}/x.../')
if grep -q "Range check" <<<"$out" || ! grep -q "error: .*word.xlsx: .*longer than .*32767 characters" <<<"$out"; then
    printf 'FAIL the 8 MiB word gives no clear message:\n%s\n' "$out"
    fail=1
fi

oracle_exit "$fail"
