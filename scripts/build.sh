#!/usr/bin/env bash
# Configures and builds into build/ (extra arguments go to cmake's configure step).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# CI needs no more debug information than its stack traces use, and builds from a cold cache:
# there the libraries and tests are unity builds (a developer's build keeps them off, so that a
# change rebuilds one file, not its batch), the tests' own code is compiled quickly, and its fuzz
# stage replays the fuzz inputs (CMakeLists.txt).
ci=OFF
[ "${CI:-}" = true ] && ci=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORVELIN_LINE_TABLES_ONLY="$ci" -DSORVELIN_UNITY="$ci" -DSORVELIN_QUICK_TESTS="$ci" \
    -DSORVELIN_FUZZ_REPLAY="$([ "$ci" = ON ] && echo OFF || echo ON)" "$@" >/dev/null
# A compiler killed from outside (seen once in CI, with no message) fails the build; one more try
# with a single job tells a passing hiccup from a real error.
cmake --build build --parallel "$(nproc)" || cmake --build build --parallel 1
