#!/usr/bin/env bash
# "Export to other format" through the driver: two CSV files written by Python
# (tests/fixtures/export/make_fixtures.py) are opened and merged, the merged grid is
# exported in every format, and each file is read back by an outside parser
# (tests/fixtures/export/check_export.py: Python's csv, ElementTree and html.parser,
# LibreOffice Writer for RTF).
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3
fix="$src/tests/fixtures/export"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
. "$src/tests/support/drive.sh"
readback() { # format file [arguments]
    "$PYTHON3" "$fix/check_export.py" "$@" || fail=1
}
open="open $fix/a.csv $fix/b.csv
merge
"
loaded="message: Files are loaded
message: Merge is done."
saved="message: File is saved."

# Every format once; the chosen names' extensions follow the format (report.CSV, a name without one).
run "every format" 0 "$loaded
$saved
$saved
$saved
$saved
$saved
$saved" "$open
export CSV $out/report.CSV
export XML $out/list
export ASCII $out/cols.txt
export Fixed $out/fixed.txt
export HTML $out/page.txt
export RTF $out/doc.rtf
"
readback csv "$out/report.csv"
readback xml "$out/list.xml"
readback ascii "$out/cols.txt"
# The proposed widths: the longer of title and widest text, plus one.
readback fixed "$out/fixed.txt" 9,7,12
readback html "$out/page.html"
if have_oracle soffice-writer; then
    readback rtf "$out/doc.rtf"
fi

# Append adds the table after the file's lines for CSV, ASCII and HTML (and writes a file
# that is not there yet); XML and Fixed replace the file.
run "append" 0 "$loaded
$saved
$saved
$saved
$saved
$saved
$saved" "$open
export CSV $out/report.csv tsReplaceAppend=Append
export ASCII $out/cols.txt tsReplaceAppend=Append
export HTML $out/page.html tsReplaceAppend=Append
export CSV $out/new.csv tsReplaceAppend=Append
export XML $out/list.xml tsReplaceAppend=Append
export Fixed $out/fixed.txt tsReplaceAppend=Append
"
readback csv "$out/report.csv" , 2
readback ascii "$out/cols.txt" 2
readback html "$out/page.html" 2
readback csv "$out/new.csv"
readback xml "$out/list.xml"
readback fixed "$out/fixed.txt" 9,7,12

# The delimiter stays chosen for the next export of the run; the texts holding it are quoted.
run "semicolon" 0 "$loaded
$saved
$saved" "$open
export CSV $out/semi.csv cbxDelimiter=Semicolon
export CSV $out/semi2.csv
"
readback csv "$out/semi.csv" ";"
readback csv "$out/semi2.csv" ";"
grep -q $'name;city;note\r$' "$out/semi.csv" || { echo "FAIL semicolon: no semicolons in the header line"; fail=1; }
grep -q '"café; crème"' "$out/semi.csv" || { echo "FAIL semicolon: the text holding one is not quoted"; fail=1; }

# Edited widths and XML names are used; ticking "Save hidden cells" fills both lists again,
# so the widths typed before it are replaced by the proposals.
run "edited lists" 0 "$loaded
$saved
$saved
$saved" "$open
export Fixed $out/narrow.txt vleFixed=4,3,5
export Fixed $out/rebuilt.txt vleFixed=2,2,2 chkSaveHiddenCells=1
export XML $out/named.xml ledtListDescr=Items ledtRecordDescr=Item vleFieldDescr=a,b,c
"
readback fixed "$out/narrow.txt" 4,3,5
readback fixed "$out/rebuilt.txt" 9,7,12
readback xml "$out/named.xml" Items Item a,b,c

# Declining to overwrite an RTF file writes nothing, and says so.
cp "$out/doc.rtf" "$out/kept.rtf"
run "overwrite declined" 0 "$loaded
message: File already exists\\rOk to overwrite ?
message: File is not saved." "$open
answer no
export RTF $out/kept.rtf chkRtfExportBorders=0
"
cmp -s "$out/doc.rtf" "$out/kept.rtf" || { echo "FAIL overwrite declined: the file changed"; fail=1; }

# Script mistakes: the dialog is left and nothing is written. The edit of "<Other>" is
# disabled once a named delimiter is chosen.
run "bad controls" 1 "$loaded
error: export: chkNothing: the dialog has no such control
error: export: edtDelimiter: the control is disabled
error: export: vleFixed: 4 values for 3 rows" "$open
export CSV $out/none1.csv chkNothing=1
export CSV $out/none2.csv cbxDelimiter=Coma edtDelimiter=x
export Fixed $out/none3.txt vleFixed=1,2,3,4
"
for f in none1.csv none2.csv none3.txt; do
    [ ! -e "$out/$f" ] || { echo "FAIL bad controls: $f was written"; fail=1; }
done

oracle_exit $fail
