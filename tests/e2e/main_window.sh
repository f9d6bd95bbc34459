#!/usr/bin/env bash
# The main window through the driver: design tabs, cancelled open, skipped files, merge of no tabs.
set -u
drive="$1/sorvelin-drive"
fail=0
check() { # name expected-status expected-output script
    local out status
    out=$(printf '%b' "$4" | "$drive" 2>&1)
    status=$?
    if [ "$status" != "$2" ] || [ "$out" != "$3" ]; then
        printf 'FAIL %s: status %s (wanted %s)\n--- got\n%s\n--- wanted\n%s\n' "$1" "$status" "$2" "$out" "$3"
        fail=1
    fi
}

check "design tabs, open cancelled" 0 $'Sheet 1\nSheet 2\nSheet 3' 'open\ntabs\n'

# Skipped files still remove the tabs, report success, each named with its reason, and enable
# Merge; a merge of no tabs empties the output grid and keeps its size (five by five at start).
empty_rows=$'\t\t\t\t\n\t\t\t\t\n\t\t\t\t\n\t\t\t\t\n\t\t\t\t'
check "skipped files, merge of no tabs" 0 "message: Files are loaded\\n\\nnotes.txt: not a type the program reads\\nwith space.xlsb: not a type the program reads
message: Merge is done.
$empty_rows" '# nothing here is read\nopen notes.txt "with space.xlsb"\ntabs\nmerge\ndump out\n'

# A file that fails alone loads nothing: no success, Merge stays disabled.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo "no workbook" >"$dir/with space.xlsm"
check "only a failed file" 1 "error: with space.xlsm: The file is not in any of the formats supported by Sorvelin (Excel 2 or newer, pxl, text or xlsx).
error: \"Merge\" is disabled" "open \"$dir/with space.xlsm\"\\nmerge\\n"

check "disabled buttons and bad lines" 1 $'error: "Merge" is disabled\nerror: unknown command "frobnicate"\nerror: a quote is not closed\nSheet 1\nSheet 2\nSheet 3' \
    'merge\nfrobnicate\nopen "a b\ntabs\n'

exit $fail
