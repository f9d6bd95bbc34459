#!/usr/bin/env bash
# Users' own texts through "Export to other format": the fixed-width file holds letters Windows-1252
# lacks (in UTF-8, as the CSV and text exports write), the HTML page shows texts that look like
# markup as typed and carries no markup an attacker put into a cell, and the RTF table keeps
# every word and number of a table wider than the page on one line, and a link's quotes.
# Fixtures: tests/fixtures/export/user_text/make_fixtures.py; read back by check.py there.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3
fix="$src/tests/fixtures/export/user_text"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
. "$src/tests/support/drive.sh"
readback() { # check file [arguments]
    "$PYTHON3" "$fix/check.py" "$@" || fail=1
}
saved="message: Files are loaded
message: Merge is done.
message: File is saved.
message: File is saved."

run "texts" 0 "$saved" "open $fix/texts.csv
merge
export Fixed $out/fixed.txt
export HTML $out/texts.html
"
file -b "$out/fixed.txt" | grep -q 'UTF-8' || { echo "FAIL fixed: $(file -b "$out/fixed.txt")"; fail=1; }
readback fixed "$out/fixed.txt" texts.csv
readback html "$out/texts.html" texts.csv

run "attack" 0 "message: Files are loaded
message: Merge is done.
message: File is saved." "open $fix/attack.csv
merge
export HTML $out/attack.html
"
readback safe "$out/attack.html"

if have_oracle soffice-writer && [ -x /usr/bin/pdftotext ]; then
    run "table" 0 "$saved" "open $fix/table14.csv
merge
export RTF $out/table.rtf
export CSV $out/table.csv
"
    run "link" 0 "$saved" "open $fix/links.csv
merge
export RTF $out/links.rtf
export CSV $out/links.csv
"
    soffice --headless "-env:UserInstallation=file://$out/profile" --convert-to pdf --outdir "$out" \
        "$out/table.rtf" >/dev/null 2>&1 &&
        soffice --headless "-env:UserInstallation=file://$out/profile" --convert-to html --outdir "$out" \
            "$out/links.rtf" >/dev/null 2>&1 || { echo "FAIL: LibreOffice converted nothing"; fail=1; }
    pdftotext "$out/table.pdf" "$out/table.txt" || fail=1
    readback words "$out/table.txt" table14.csv
    readback link "$out/links.html"
fi
oracle_exit $fail
