#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (arguments go to scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/check_include_stack.sh
scripts/check_unity_names.sh
# The program reaches the engine through engine/api and engine/foundation only, at any depth, and
# the workbook object's public declarations name no more types that only the inside defines.
/usr/bin/python3 scripts/check_public_face.py --quiet --most 0 --most-named 0
TIMEFORMAT='%0R s, CPU %0U s user + %0S s sys'
echo "build:"
time scripts/build.sh "$@"
export QT_QPA_PLATFORM=offscreen
cd build
echo "tests:"
time ctest --output-on-failure --parallel "$(nproc)"
