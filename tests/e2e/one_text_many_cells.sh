#!/usr/bin/env bash
# A 30 KB workbook whose one shared string of a million characters is shown by 12,000 cells opens
# within 2 seconds and 200 MB, and merges within 200 MB: the text is held once, not once a cell.
# Its "Save Excel" fails (a cell holds at most 32,767 characters) with a message that does not
# repeat the text. Every export of a grid of such cells (a text of 70,000 characters in 400 cells)
# writes every cell's text within 200 MB. The workbooks come from
# tests/fixtures/make_one_text_many_cells.py.
set -u
drive="$1/sorvelin-drive"
src="${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}"
. "$src/tests/support/oracles.sh"
need_oracle python3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail=0
"$PYTHON3" "$src/tests/fixtures/make_one_text_many_cells.py" "$dir/big.xlsx" 1048576 12000 || exit 1
"$PYTHON3" "$src/tests/fixtures/make_one_text_many_cells.py" "$dir/wide.xlsx" 70000 400 || exit 1

# run NAME SECONDS MEGABYTES SCRIPT: runs the driver on SCRIPT; fails when it takes longer or
# more memory (its peak resident size). The driver's output is left in $dir/NAME.out.
run() {
    "$PYTHON3" - "$drive" "$2" "$3" "$4" >"$dir/$1.out" 2>"$dir/$1.err" <<'EOF'
import resource, subprocess, sys, time
drive, seconds, megabytes, script = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
start = time.monotonic()
out = subprocess.run([drive], input=script.encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                     timeout=max(60, 10 * seconds))
took = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024
sys.stdout.write(out.stdout.decode("utf-8", "replace")[:2000])
if took > seconds or peak > megabytes:
    sys.stderr.write(f"took {took:.2f} s and {peak} MB (at most {seconds} s and {megabytes} MB)\n")
    sys.exit(1)
EOF
    local status=$?
    if [ "$status" != 0 ]; then
        printf 'FAIL %s: %s\n' "$1" "$(cat "$dir/$1.err")"
        fail=1
    fi
}

expect() { # NAME TEXT: the driver's output of NAME is TEXT
    if [ "$(cat "$dir/$1.out")" != "$2" ]; then
        printf 'FAIL %s printed:\n%s\n' "$1" "$(cut -c1-300 "$dir/$1.out")"
        fail=1
    fi
}

run open 2 200 "$(printf 'open %s\ntabs\n' "$dir/big.xlsx")"
expect open "$(printf 'message: Files are loaded\nbig.xlsx')"
run merge 30 200 "$(printf 'open %s\nmerge\n' "$dir/big.xlsx")"
expect merge "$(printf 'message: Files are loaded\nmessage: Merge is done.')"

run save 60 200 "$(printf 'open %s\nmerge\nsave-excel %s\n' "$dir/wide.xlsx" "$dir/wide-out.xlsx")"
if ! grep -q '^error: .*wide-out\.xlsx: The string ".*" is longer than the maximum allowed by Excel (32767 characters)' \
    "$dir/save.out" || [ "$(wc -c <"$dir/save.out")" -gt 1000 ] || [ -e "$dir/wide-out.xlsx" ]; then
    printf 'FAIL save printed:\n%s\n' "$(cut -c1-300 "$dir/save.out")"
    fail=1
fi

# Each export holds every cell's text: at least 400 times 70,000 characters.
for format in CSV XML ASCII Fixed HTML RTF; do
    out="$dir/out-$format"
    run "export-$format" 120 200 "$(printf 'open %s\nmerge\nexport %s %s\n' "$dir/wide.xlsx" "$format" "$out")"
    expect "export-$format" "$(printf 'message: Files are loaded\nmessage: Merge is done.\nmessage: File is saved.')"
    written=$(cat "$out"* 2>/dev/null | wc -c)
    if [ "$written" -lt 28000000 ]; then
        printf 'FAIL export %s wrote %s bytes\n' "$format" "$written"
        fail=1
    fi
    rm -f "$out"*
done
exit "$fail"
