#!/usr/bin/env bash
# Users' own texts through "Export to other format": the fixed-width file holds letters Windows-1252
# lacks (in UTF-8, as the CSV and text exports write), the HTML page shows texts that look like
# markup as typed and carries no markup an attacker put into a cell, text and fixed-width files
# count an emoji as one character, and the RTF table keeps every column on the page and every word
# and number of a table wider than the page on one line (in a smaller font where need be), and a
# link's quotes.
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

# Emoji in text and fixed-width files: one character each, so every line is as long as the others.
run "emoji" 0 "$saved" "open $fix/emoji.csv
merge
export Fixed $out/emoji_fixed.txt
export ASCII $out/emoji_ascii.txt
"
readback columns "$out/emoji_fixed.txt" emoji.csv
readback columns "$out/emoji_ascii.txt" emoji.csv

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
    run "wide table" 0 "$saved" "open $fix/wide14.csv
merge
export RTF $out/wide.rtf
export CSV $out/wide.csv
"
    run "long word" 0 "$saved" "open $fix/long_word.csv
merge
export RTF $out/long_word.rtf
export CSV $out/long_word.csv
"
    readback page "$out/table.rtf"
    readback page "$out/wide.rtf"
    readback page "$out/long_word.rtf"
    run "link" 0 "$saved" "open $fix/links.csv
merge
export RTF $out/links.rtf
export CSV $out/links.csv
"
    soffice --headless "-env:UserInstallation=file://$out/profile" --convert-to pdf --outdir "$out" \
        "$out/table.rtf" "$out/wide.rtf" >/dev/null 2>&1 &&
        soffice --headless "-env:UserInstallation=file://$out/profile" --convert-to html --outdir "$out" \
            "$out/links.rtf" >/dev/null 2>&1 || { echo "FAIL: LibreOffice converted nothing"; fail=1; }
    pdftotext "$out/table.pdf" "$out/table.txt" || fail=1
    readback words "$out/table.txt" table14.csv
    pdftotext "$out/wide.pdf" "$out/wide.txt" || fail=1
    readback words "$out/wide.txt" wide14.csv
    readback link "$out/links.html"
fi
oracle_exit $fail
