#!/usr/bin/env bash
# Configures and builds into build/ (extra arguments go to cmake's configure step).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Every build takes the time-savers: the libraries and tests are unity builds, debug information is
# no more than stack traces use, and the tests' own code, which does little work, is compiled
# quickly. Every test run replays each fuzz target's inputs (CMakeLists.txt). Arguments override
# them, e.g. -DSORVELIN_UNITY=OFF to rebuild one file a change.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSORVELIN_LINE_TABLES_ONLY=ON -DSORVELIN_UNITY=ON -DSORVELIN_QUICK_TESTS=ON \
    -DSORVELIN_FUZZ_REPLAY=ON "$@" >/dev/null
# A compiler killed from outside (seen once in CI, with no message) fails the build; one more try
# with a single job tells a passing hiccup from a real error. SORVELIN_JOBS caps the jobs where
# several builds share a machine.
jobs="${SORVELIN_JOBS:-$(nproc)}"
cmake --build build --parallel "$jobs" || cmake --build build --parallel 1
