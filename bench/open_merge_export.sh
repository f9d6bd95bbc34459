#!/usr/bin/env bash
# Opens, merges and exports 20 CSV files of 50,000 rows by 10 columns (about 75 MB)
# and times it against Miller (mlr --icsv --ocsv cat) on the same files, in rounds
# that alternate the two so that both see the same load.
#
# usage: bench/open_merge_export.sh [BUILD_DIR] [DATA_DIR] [ROUNDS]
# BUILD_DIR must be configured with -DSORVELIN_BENCH=ON (sorvelin-drive and bench_open_merge_export).
#
# The driver runs "open" and "merge" as the user would; the export (the output grid's
# CSV writer, as the export dialog calls it) is timed by the benchmark program, which
# also runs the whole flow in one process.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
data=${2:-/tmp/sorvelin-open-merge}
rounds=${3:-3}
[ -f "$data/part19.csv" ] || python3 "$here/make_open_merge_data.py" "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    printf 'open'
    for f in "$data"/part*.csv; do printf ' %s' "$f"; done
    printf '\nmerge\n'
} >"$work/script"
echo "input: $(ls "$data"/part*.csv | wc -l) files, $(du -b "$data" | cut -f1) bytes"
for i in $(seq "$rounds"); do
    /usr/bin/time -o "$work/mlr" -f "%e %M" mlr --icsv --ocsv cat "$data"/part*.csv >"$work/mlr.csv"
    /usr/bin/time -o "$work/drive" -f "%e %M" "$build/bin/sorvelin-drive" "$work/script" >"$work/drive.out"
    /usr/bin/time -o "$work/flow" -f "%e %M" "$build/bin/bench_open_merge_export" --flow "$data" "$work/out.csv" \
        2>"$work/flow.err"
    grep -q "Merge is done." "$work/drive.out" || { cat "$work/drive.out"; exit 1; }
    export_s=$(sed -n 's/.*export \([0-9.]*\) s.*/\1/p' "$work/flow.err")
    read -r mlr_s mlr_kb <"$work/mlr"
    read -r drive_s drive_kb <"$work/drive"
    read -r flow_s flow_kb <"$work/flow"
    printf 'round %d: mlr %.2f s (%d MB) | drive open+merge %.2f s (%d MB) + export %.2f s = %.2f s | one process %.2f s (%d MB)  [%s]\n' \
        "$i" "$mlr_s" $((mlr_kb / 1024)) "$drive_s" $((drive_kb / 1024)) "$export_s" \
        "$(echo "$drive_s + $export_s" | bc)" "$flow_s" $((flow_kb / 1024)) "$(tail -1 "$work/flow.err")"
done
