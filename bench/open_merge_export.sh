#!/usr/bin/env bash
# Opens, merges and exports 20 CSV files of 50,000 rows by 10 columns (about 75 MB)
# and times it against Miller (mlr --icsv --ocsv cat) on the same files.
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

run_mlr() { /usr/bin/time -o "$work/mlr" -f "%e %M" mlr --icsv --ocsv cat "$data"/part*.csv >"$work/mlr.csv"; }
run_ours() {
    /usr/bin/time -o "$work/drive" -f "%e %M" "$build/bin/sorvelin-drive" "$work/script" >"$work/drive.out"
    /usr/bin/time -o "$work/flow" -f "%e %M" "$build/bin/bench_open_merge_export" --flow "$data" "$work/out.csv" \
        2>"$work/flow.err"
}
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

# A program that runs right after another one that freed a lot of memory pays more for its
# own first use of memory on this machine, so the order alternates from round to round.
for i in $(seq "$rounds"); do
    if [ $((i % 2)) = 1 ]; then
        first=mlr
        run_mlr
        run_ours
    else
        first=sorvelin
        run_ours
        run_mlr
    fi
    grep -q "Merge is done." "$work/drive.out" || { cat "$work/drive.out"; exit 1; }
    export_s=$(sed -n 's/.*export \([0-9.]*\) s.*/\1/p' "$work/flow.err")
    read -r mlr_s mlr_kb <"$work/mlr"
    read -r drive_s drive_kb <"$work/drive"
    read -r flow_s flow_kb <"$work/flow"
    total_s=$(echo "$drive_s + $export_s" | bc)
    printf 'round %d (%s first): mlr %.2f s (%d MB) | drive open+merge %.2f s (%d MB) + export %.2f s = %.2f s | one process %.2f s (%d MB)  [%s]\n' \
        "$i" "$first" "$mlr_s" $((mlr_kb / 1024)) "$drive_s" $((drive_kb / 1024)) "$export_s" "$total_s" \
        "$flow_s" $((flow_kb / 1024)) "$(tail -1 "$work/flow.err")"
    echo "$mlr_s $total_s $flow_s" >>"$work/all"
done
mlr_median=$(cut -d' ' -f1 "$work/all" | median)
total_median=$(cut -d' ' -f2 "$work/all" | median)
flow_median=$(cut -d' ' -f3 "$work/all" | median)
printf 'median: mlr %s s | drive open+merge + export %s s | one process %s s\n' "$mlr_median" "$total_median" \
    "$flow_median"
printf 'ratio to mlr (load %s): drive open+merge + export %.3f, one process %.3f (target at most 0.4, peak under 250 MB)\n' \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$(echo "$total_median / $mlr_median" | bc -l)" \
    "$(echo "$flow_median / $mlr_median" | bc -l)"
