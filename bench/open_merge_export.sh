#!/usr/bin/env bash
# Opens, merges and exports 20 CSV files of 50,000 rows by 10 columns (about 75 MB) through
# the driver, as the user would, and times it against its peers on the same files in the same
# run: Miller (mlr --icsv --ocsv cat) and DuckDB (npm's @duckdb/node-api, COPY (SELECT * FROM
# read_csv(..., all_varchar=true)) TO ...). The runs alternate round by round; the medians, the
# ratios of ours to each peer and every program's peak memory close the output.
#
# usage: bench/open_merge_export.sh [BUILD_DIR] [DATA_DIR] [ROUNDS]
# BUILD_DIR must be configured with -DSORVELIN_BENCH=ON (sorvelin-drive and bench_open_merge_export).
# DuckDB is installed once with npm into SORVELIN_DUCKDB_DIR (default ~/.cache/sorvelin-bench-duckdb);
# where the package does not install (no npm, no network), the bench says so and goes on without it.
# BEFORE_BUILD_DIR, when set, names a second build whose driver runs in the same rounds (before and after).
#
# The one-process flow of bench_open_merge_export prints the phases' times (open, merge, export).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
data=${2:-/tmp/sorvelin-open-merge}
rounds=${3:-3}
before=${BEFORE_BUILD_DIR:-}
[ -f "$data/part19.csv" ] || python3 "$here/make_open_merge_data.py" "$data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=("$data"/part*.csv)
script() { # OUT.csv
    printf 'open'
    for f in "${files[@]}"; do printf ' %s' "$f"; done
    printf '\nmerge\nexport CSV %s\n' "$1"
}
script "$work/ours.csv" >"$work/script"
script "$work/before.csv" >"$work/script.before"
echo "input: ${#files[@]} files, $(du -b "$data" | cut -f1) bytes; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

have_mlr=0
command -v mlr >/dev/null && have_mlr=1
[ "$have_mlr" = 1 ] || echo "Miller: mlr is not installed (scripts/deps.sh --bench installs it); going on without it"

duck_dir=${SORVELIN_DUCKDB_DIR:-$HOME/.cache/sorvelin-bench-duckdb}
have_duck=0
if command -v node >/dev/null && command -v npm >/dev/null; then
    [ -d "$duck_dir/node_modules/@duckdb/node-api" ] ||
        npm install --prefix "$duck_dir" --no-audit --no-fund @duckdb/node-api >"$work/npm.log" 2>&1 || true
    [ -d "$duck_dir/node_modules/@duckdb/node-api" ] && have_duck=1
fi
[ "$have_duck" = 1 ] || echo "DuckDB: npm's @duckdb/node-api did not install here; going on without it"

# Each run leaves "SECONDS PEAK_KB" in $work/NAME.
timed() { # NAME COMMAND...
    local name=$1
    shift
    /usr/bin/time -o "$work/$name" -f "%e %M" "$@" >"$work/$name.out" 2>&1 || {
        cat "$work/$name.out"
        exit 1
    }
}
run_ours() {
    timed ours "$build/bin/sorvelin-drive" "$work/script"
    grep -q "File is saved." "$work/ours.out" || { cat "$work/ours.out"; exit 1; }
}
run_before() { timed before "$before/bin/sorvelin-drive" "$work/script.before"; }
run_mlr() { timed mlr sh -c 'exec mlr --icsv --ocsv cat "$@" >"'"$work"'/mlr.csv"' mlr "${files[@]}"; }
run_duck() {
    NODE_PATH="$duck_dir/node_modules" timed duck node "$here/duckdb_csv.cjs" "$work/duck.csv" "${files[@]}"
}

runners=(ours)
[ -n "$before" ] && runners+=(before)
[ "$have_mlr" = 1 ] && runners+=(mlr)
[ "$have_duck" = 1 ] && runners+=(duck)
# A program that runs right after another one that freed a lot of memory pays more for its
# own first use of memory on this machine. Turning the order from round to round leaves each
# program behind the same one all the same (ours behind DuckDB, the biggest), so every run
# follows the same event instead: 400 MB used and freed just before it.
settle() { python3 -c 'b = bytes(range(256)) * (400 << 12); del b'; }
for i in $(seq "$rounds"); do
    order=("${runners[@]:$(((i - 1) % ${#runners[@]}))}" "${runners[@]:0:$(((i - 1) % ${#runners[@]}))}")
    line="round $i:"
    for r in "${order[@]}"; do
        settle
        "run_$r"
        read -r s kb <"$work/$r"
        echo "$s $kb" >>"$work/all.$r"
        line+=" $r $s s ($((kb / 1024)) MB)"
    done
    echo "$line"
done
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
declare -A med peak
for r in "${runners[@]}"; do
    med[$r]=$(cut -d' ' -f1 "$work/all.$r" | median)
    peak[$r]=$(($(cut -d' ' -f2 "$work/all.$r" | sort -n | tail -1) / 1024))
done
summary="median (peak): ours ${med[ours]} s (${peak[ours]} MB)"
for r in "${runners[@]:1}"; do summary+=" | $r ${med[$r]} s (${peak[$r]} MB)"; done
echo "$summary"
ratios="ratio of ours (load $(cut -d' ' -f1-3 /proc/loadavg)):"
for r in "${runners[@]:1}"; do ratios+=" to $r $(echo "${med[ours]} / ${med[$r]}" | bc -l | cut -c1-5)"; done
echo "$ratios (goal: at most 0.20 of mlr, 0.50 of duck, peak under 250 MB)"

# Where ours spends its time, in one process.
"$build/bin/bench_open_merge_export" --flow "$data" "$work/flow.csv" 2>"$work/flow.err" >/dev/null
echo "one process: $(tail -1 "$work/flow.err")"
