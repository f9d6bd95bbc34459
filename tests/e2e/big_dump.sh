#!/usr/bin/env bash
# A tab too big to be printed in one piece is printed whole and in order: every row once, in its
# place, with empty cells and escaped characters as a small tab prints them.
set -u
drive="$1/sorvelin-drive"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# 5000 rows of 30 cells; some cells empty, some holding a backslash.
awk 'BEGIN { for (r = 0; r < 5000; r++) { line = ""; for (c = 0; c < 30; c++) {
        v = (r * 7 + c) % 11 == 0 ? "" : ((r + c) % 13 == 0 ? "b\\s" r "_" c : "r" r "c" c);
        line = line (c ? "," : "") v }
    print line } }' > "$dir/big.csv"
expected=$(printf 'message: Files are loaded\n'; sed -e 's/\\/\\\\/g' -e 's/,/\t/g' "$dir/big.csv")
out=$(printf 'open %s\ndump in 0\n' "$dir/big.csv" | "$drive" 2>&1)
if [ "$out" != "$expected" ]; then
    echo "FAIL big dump: $(diff <(printf '%s\n' "$out") <(printf '%s\n' "$expected") | head -5)"
    exit 1
fi
