#!/usr/bin/env bash
# One quoted CSV field of 100 MB (lines broken by LF, doubled quotes) opens, merges and exports
# whole, holding its text about once: the driver's peak memory stays under 500 MB. Python's csv
# reader reads the export as it reads the file (the field's line breaks written as CR LF).
set -u
drive="$1/sorvelin-drive"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
command -v /usr/bin/time >/dev/null || { echo "SKIP: /usr/bin/time is missing"; exit 77; }
python3 - "$dir/long.csv" <<'EOF' || exit 1
import sys
line = 'Lorem ipsum ""dolor"" sit amet, consectetur; adipiscing elit \xe9\n'
with open(sys.argv[1], "w", encoding="utf-8", newline="") as f:
    f.write('id,text\n1,"' + line * (100 * 2**20 // len(line.encode())) + '"\n2,end\n')
EOF
printf 'open %s\nmerge\nexport CSV %s\n' "$dir/long.csv" "$dir/out.csv" >"$dir/script"
/usr/bin/time -o "$dir/time" -f "%M" "$drive" "$dir/script" >"$dir/out" 2>&1
if ! grep -q "File is saved." "$dir/out"; then
    echo "FAIL: the export did not end"
    cat "$dir/out"
    exit 1
fi
peak_mb=$(($(cat "$dir/time") / 1024))
fail=0
if [ "$peak_mb" -ge 500 ]; then
    echo "FAIL: peak memory $peak_mb MB"
    fail=1
fi
python3 - "$dir/long.csv" "$dir/out.csv" <<'EOF' || fail=1
import csv, sys
csv.field_size_limit(2**31 - 1)
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    want = [[c.replace("\n", "\r\n") for c in row] for row in csv.reader(f)]
with open(sys.argv[2], newline="", encoding="utf-8-sig") as f:
    got = list(csv.reader(f))
if got != want:
    print("FAIL: the export differs from the file", [len(r) for r in got], [len(r) for r in want])
    sys.exit(1)
EOF
exit $fail
