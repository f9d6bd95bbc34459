#!/usr/bin/env bash
# A CSV made a million columns wide by one line of empty fields, then short lines: opened, merged
# and exported to CSV, the lines after the wide one get no separators for the empty columns (the
# export once ran out of memory on them), and Python's csv reads the rows back.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail=0
. "$src/tests/support/drive.sh"
"$PYTHON3" - "$out/wide.csv" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    f.write("h" + "," * 999999 + "\r\n")
    for i in range(10000):
        f.write(f"v{i}\r\n")
PY
run "wide" 0 "message: Files are loaded
message: Merge is done.
message: File is saved." "open $out/wide.csv
merge
export CSV $out/out.csv
"
"$PYTHON3" - "$out/out.csv" <<'PY' || fail=1
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
want = [["h"]] + [[f"v{i}"] for i in range(10000)]
if rows != want:
    print(f"FAIL wide: {len(rows)} rows, first {rows[:2]}")
    sys.exit(1)
PY
oracle_exit $fail
