#!/bin/sh
# A user's first open: the Qt program's Open and the driver's open of the same files, each as the
# one open of a fresh process (started, its window idle, then the files chosen), in alternating
# processes. The files are read into the page cache first, as for bench_gui_open.
#
# usage: bench/gui_open_first.sh BENCH_GUI_OPEN_BINARY RUNS FILE...
set -eu
bench=$1
runs=$2
shift 2
cat "$@" >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} SORVELIN_BENCH_ROUNDS=1 SORVELIN_BENCH_WARM=0 \
    SORVELIN_BENCH_PROCESSORS=same
out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
    # Alternating which way starts, as the rounds of bench_gui_open do.
    if [ $((i % 2)) -eq 0 ]; then ways="driver program"; else ways="program driver"; fi
    for way in $ways; do
        line=$(SORVELIN_BENCH_ONLY=$way "$bench" --open "$@" 2>/dev/null | sed -n 's/^round 1: //p')
        case $way in
        driver) echo "$line" | sed -n 's/^driver open \([0-9.]*\) s (processors \([0-9.]*\) s).*/driver \1 \2/p' ;;
        program) echo "$line" | sed -n 's/.*Qt program open to tabs shown \([0-9.]*\) s (processors \([0-9.]*\) s).*/program \1 \2/p' ;;
        esac
    done
    i=$((i + 1))
done >"$out"
cat "$out"
awk '
function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
$1 == "driver" { d[++nd] = $2; dc[nd] = $3 }
$1 == "program" { p[++np] = $2; pc[np] = $3 }
END {
    if (nd == 0 || np == 0) { print "no open timed"; exit 1 }
    md = median(d, nd); mp = median(p, np); mdc = median(dc, nd); mpc = median(pc, np)
    printf "first open in a fresh process, median of %d: driver %.3f s | Qt program %.3f s | ratio %.2f (target at most 1.3)\n", nd, md, mp, mp / md
    printf "processor time: driver %.3f s | Qt program %.3f s | ratio %.2f\n", mdc, mpc, mpc / mdc
}' "$out"
