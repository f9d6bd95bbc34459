#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*.cpp) with clang into build-fuzz/ and runs each one,
# side by side (one per processor, at most four), starting from its regression inputs in
# fuzz/corpus/<name>/. Fails when a target crashes, hangs on an input, leaks or goes over 2 GB.
# Each target runs 30 s, less when there are so many that the whole run would take more than
# about 6 minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debug information only as far as the sanitizers' stack traces use it; the libraries as unity
# builds (a clean build compiles each folder's headers once per batch).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORVELIN_FUZZ=ON -DSORVELIN_GUI=OFF -DSORVELIN_TESTS=OFF -DSORVELIN_LINE_TABLES_ONLY=ON -DSORVELIN_UNITY=ON >/dev/null
# A compiler killed from outside (seen once in CI, with no message) fails the build; one more try
# with a single job tells a passing hiccup from a real error. SORVELIN_JOBS caps the build's jobs
# and the targets run side by side where several builds share a machine.
TIMEFORMAT='fuzz build: %0R s, CPU %0U s user + %0S s sys'
# Only the fuzzer: the rest of the tree (the driver program) is no use under the sanitizers here.
time (cmake --build build-fuzz --target fuzz_targets --parallel "${SORVELIN_JOBS:-$(nproc)}" ||
    cmake --build build-fuzz --target fuzz_targets --parallel 1)

targets=()
for src in fuzz/*.cpp; do
    targets+=("$(basename "$src" .cpp)")
done
jobs=${SORVELIN_JOBS:-$(nproc)}
[ "$jobs" -lt 2 ] && jobs=2
[ "$jobs" -gt 4 ] && jobs=4
budget=300 # the rest of the 6 minutes covers start-up and a last slow input
rounds=$(((${#targets[@]} + jobs - 1) / jobs))
seconds=$((budget / rounds))
[ "$seconds" -gt 30 ] && seconds=30
[ "$seconds" -lt 1 ] && seconds=1

# New inputs the fuzzer finds go to build-fuzz/fuzz-run/<name>/new, a crashing one beside it.
work=build-fuzz/fuzz-run
rm -rf "$work"
run() { # name
    local dir="$work/$1" status=0
    mkdir -p "$dir/new"
    # The entropic schedule's bookkeeping grows with the edges a run reaches: for the targets that open
    # and save whole workbooks it cost as much as the run itself, and a run of this length is too short
    # for the schedule to pay that back.
    "build-fuzz/bin/fuzz_$1" "$dir/new" "fuzz/corpus/$1" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=25 -entropic=0 -artifact_prefix="$dir/" -print_final_stats=1 >"$dir/log" 2>&1 || status=$?
    echo "$status" >"$dir/status"
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
    dir="$work/$t"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
    if [ "$(cat "$dir/status")" = 0 ]; then
        echo "fuzz_$t: ${runs:-?} inputs, no fault"
    else
        failed=1
        echo "FAIL fuzz_$t (exit status $(cat "$dir/status")); the end of its log:"
        tail -n 40 "$dir/log"
        found=0
        for input in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*; do
            [ -e "$input" ] || continue
            found=1
            echo "the input: $input (once mended, add it to fuzz/corpus/$t/)"
            # CI keeps no files of a run: the input goes into the log, whole, to be rebuilt with
            # base64 -d and replayed with build-fuzz/bin/fuzz_$t FILE.
            echo "its $(wc -c <"$input") bytes in base64 (sha1 $(sha1sum "$input" | cut -c1-40)):"
            base64 -w 76 "$input"
            echo "(end of the input)"
        done
        [ "$found" = 1 ] || echo "no input was left behind: the log above names what failed"
    fi
done
exit $failed
