#!/usr/bin/env bash
# Opens 20 xlsx files of 50,000 rows by 10 columns, merges them and saves the result as xlsx
# through sorvelin-drive, and times it against LibreOffice converting the same 20 files to
# CSV (soffice --headless --convert-to csv). The goal: at most 0.10 of LibreOffice's wall
# time, and a peak under 350 MB. The machine's load is printed with each round.
#
# usage: bench/open_merge_save_excel.sh [BUILD_DIR] [DATA_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
data=${2:-/tmp/sorvelin-workbooks}
rounds=${3:-1}
[ -f "$data/part19.xlsx" ] || /usr/bin/python3 "$here/make_workbook_data.py" "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    printf 'open'
    for f in "$data"/part*.xlsx; do printf ' %s' "$f"; done
    printf '\nmerge\nsave-excel %s\n' "$work/out.xlsx"
} >"$work/script"
echo "input: $(ls "$data"/part*.xlsx | wc -l) files, $(du -b "$data" | cut -f1) bytes"

for i in $(seq "$rounds"); do
    rm -rf "$work/lo" "$work/out.xlsx"
    /usr/bin/time -o "$work/lo.time" -f "%e %M" soffice --headless "-env:UserInstallation=file://$work/profile" \
        --convert-to csv --outdir "$work/lo" "$data"/part*.xlsx >/dev/null 2>&1
    /usr/bin/time -o "$work/drive.time" -f "%e %M" "$build/bin/sorvelin-drive" "$work/script" >"$work/drive.out"
    grep -q "Merge is done." "$work/drive.out" && [ -s "$work/out.xlsx" ] || { cat "$work/drive.out"; exit 1; }
    read -r lo_s lo_kb <"$work/lo.time"
    read -r drive_s drive_kb <"$work/drive.time"
    printf 'round %d (load %s): soffice %.2f s (%d MB) | sorvelin-drive open+merge+save-excel %.2f s (%d MB, target under 350) | ratio %.3f (target at most 0.10)\n' \
        "$i" "$(cut -d' ' -f1-3 /proc/loadavg)" "$lo_s" $((lo_kb / 1024)) "$drive_s" $((drive_kb / 1024)) \
        "$(echo "$drive_s / $lo_s" | bc -l)"
done
