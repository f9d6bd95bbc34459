#!/usr/bin/env bash
# Nothing lost between the files and the merged table, through the driver: a quoted
# multi-line CSV field and an XML text holding a CR open, merge and export with every
# line (read back by Python's csv, ElementTree and html.parser, and LibreOffice for RTF);
# XML in other encodings opens with the right letters; exports refuse a read-only file,
# as root and as an ordinary user, and write through a symbolic link.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
enc="$src/tests/fixtures/xml/encodings"
. "$src/tests/support/oracles.sh"
need_oracle python3
py=$PYTHON3
out=$(mktemp -d)
chmod 755 "$out" # the ordinary user below reads the inputs
trap 'chmod -R u+w "$out"; rm -rf "$out"' EXIT
fail=0
. "$src/tests/support/drive.sh"

# The inputs: CSV files written by Python's csv module, an XML file with a CR as a reference.
"$py" - "$out" <<'EOF'
import csv, sys
d = sys.argv[1]
with open(d + "/a.csv", "w", newline="", encoding="utf-8") as f:
    csv.writer(f).writerows([["city", "Amount"], ["New\r\nYork", "12"], ["Paris", "3"]])
with open(d + "/c.csv", "w", newline="", encoding="utf-8") as f:
    csv.writer(f).writerows([["city", "Amount"], ["Bob;x", "7"]])
with open(d + "/b.xml", "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<L><R><city>city</city><Amount>Amount</Amount></R>'
            '<R><city>Oslo&#13;\nNorth</city><Amount>5</Amount></R></L>\n')
EOF

saved="message: File is saved."
run "open, merge, export" 0 "message: Files are loaded
message: Merge is done.
city	Amount
New\\r\\nYork	12
Paris	3
Oslo\\r\\nNorth	5
Bob;x	7
$saved
$saved
$saved
$saved
$saved
$saved" "open $out/a.csv $out/b.xml $out/c.csv
merge
dump out
export CSV $out/o.csv
export XML $out/o.xml
export ASCII $out/o.txt
export Fixed $out/f.txt
export HTML $out/o.html
export RTF $out/o.rtf
"

"$py" - "$out" <<'EOF' || fail=1
import csv, html.parser, sys
import xml.etree.ElementTree as ET
d = sys.argv[1]
want = [["city", "Amount"], ["New\r\nYork", "12"], ["Paris", "3"], ["Oslo\r\nNorth", "5"], ["Bob;x", "7"]]
bad = []
with open(d + "/o.csv", newline="", encoding="utf-8-sig") as f:
    got = list(csv.reader(f))
if got != want:
    bad.append(("csv", got))
got = [[e.text for e in rec] for rec in ET.parse(d + "/o.xml").getroot()]
if got != want:
    bad.append(("xml", got))

class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell = [], None
    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.cell = []
        elif tag == "br" and self.cell is not None:
            self.cell.append("\n")
    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append("".join(self.cell).replace("\r", ""))
            self.cell = None
    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data.replace("\r", "").replace("\n", ""))
p = Cells()
p.feed(open(d + "/o.html", encoding="utf-8-sig").read())
if p.rows != [[c.replace("\r\n", "\n") for c in r] for r in want]:
    bad.append(("html", p.rows))
# The text layouts: every further line of a cell on a line of its own, under its column.
for name, encoding in (("o.txt", "utf-8-sig"), ("f.txt", "cp1252")):
    lines = open(d + "/" + name, encoding=encoding, newline="").read().split("\r\n")
    firsts = [l.split()[0] if l.strip() else "" for l in lines]
    if firsts[:7] != ["city", "New", "York", "Paris", "Oslo", "North", "Bob;x"] or any("\n" in l or "\r" in l for l in lines):
        bad.append((name, lines))
for what, got in bad:
    print("FAIL read back %s: %r" % (what, got))
sys.exit(1 if bad else 0)
EOF

if have_oracle soffice-writer; then
    if timeout 180 "$SOFFICE" --headless --convert-to "txt:Text (encoded):UTF8" --outdir "$out/lo" "$out/o.rtf" >/dev/null 2>&1; then
        "$py" - "$out/lo/o.txt" <<'EOF' || fail=1
import sys
text = open(sys.argv[1], encoding="utf-8-sig").read().replace("\r\n", "\n")
if "New\nYork" not in text or "Oslo\nNorth" not in text:
    print("FAIL read back rtf: %r" % text)
    sys.exit(1)
EOF
    else
        echo "FAIL LibreOffice could not convert the RTF file"
        fail=1
    fi
fi

# Files made by Python's codecs; bytes that are not text in the file's encoding stop that file, named
# in its message, and the others are read.
# Their one record is data: the element names head it.
run "XML encodings" 1 "message: Files are loaded
city	note
Łódź	Příliš žluťoučký
city	note
€ 12	œuvre Š Ÿ
city	note
日本語	ｶﾀｶﾅ あ
error: bad_utf8.xml: XMLDOM Parsing error 17 on line 2
message: Files are loaded
windows-1250.xml
shift_jis.xml" "open $enc/windows-1250.xml $enc/iso-8859-15.xml $enc/shift_jis.xml
dump in 0
dump in 1
dump in 2
open $enc/windows-1250.xml $enc/bad_utf8.xml $enc/shift_jis.xml
tabs
"

# A read-only file is never replaced, whoever runs the export; a link is followed.
readonly_checks() { # user-prefix...
    local dir="$out/ro$#"
    mkdir -p "$dir"
    chmod 777 "$dir"
    local script="open $out/a.csv
merge
"
    local expected="message: Files are loaded
message: Merge is done."
    for f in r.csv r.xml r.txt f.txt r.html r.rtf; do
        printf 'keep' >"$dir/$f"
        chmod 444 "$dir/$f"
    done
    local fmt file
    for pair in CSV:r.csv XML:r.xml ASCII:r.txt Fixed:f.txt HTML:r.html RTF:r.rtf; do
        fmt=${pair%%:*}
        file=${pair#*:}
        script+="export $fmt $dir/$file
"
        [ "$fmt" = RTF ] && expected+="
message: File already exists\\rOk to overwrite ?"
        expected+="
error: Cannot Create file $dir/$file: Permission denied"
    done
    local got status
    got=$(printf '%s' "$script" | "$@" "$drive" 2>&1)
    status=$?
    if [ "$status" != 1 ] || [ "$got" != "$expected" ]; then
        printf 'FAIL read-only (%s): status %s\n--- got\n%s\n--- wanted\n%s\n' "${*:-this user}" "$status" "$got" "$expected"
        fail=1
    fi
    for f in r.csv r.xml r.txt f.txt r.html r.rtf; do
        [ "$(cat "$dir/$f")" = keep ] || { echo "FAIL read-only: $f changed"; fail=1; }
    done
}
readonly_checks
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null 2>&1; then
    readonly_checks setpriv --reuid=65534 --regid=65534 --clear-groups
fi

printf 'old' >"$out/target.csv"
chmod 640 "$out/target.csv"
ln -s target.csv "$out/link.csv"
run "through a link" 0 "message: Files are loaded
message: Merge is done.
$saved" "open $out/a.csv
merge
export CSV $out/link.csv
"
[ -L "$out/link.csv" ] || { echo "FAIL link: the link was replaced"; fail=1; }
grep -q Paris "$out/target.csv" || { echo "FAIL link: the target did not get the export"; fail=1; }
[ "$(stat -c %a "$out/target.csv")" = 640 ] || { echo "FAIL link: the target's permissions changed"; fail=1; }

oracle_exit $fail
