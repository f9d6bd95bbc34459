#!/usr/bin/env bash
# The Qt program on the offscreen platform, with the statistics host set to a server that
# accepts the connection and never answers: the main window is shown and keeps handling
# events (it takes its picture half a second after showing, then quits) while the request
# is still waiting. A window that waited for the request would sit for the download's
# 30-second limit before doing anything.
set -u
bin="$1"
if [ ! -x "$bin/sorvelin" ]; then
    echo "the Qt program is not built (SORVELIN_GUI=OFF): skipped"
    exit 77
fi
. "${SORVELIN_SOURCE_DIR:-$(dirname "$0")/../..}/tests/support/oracles.sh"
need_oracle python3
py=$PYTHON3
out=$(mktemp -d)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
    rm -rf "$out"
}
trap cleanup EXIT

# A host that takes connections and stays silent; it notes each one it accepts.
"$py" - "$out" <<'EOF' &
import os, socket, sys
d = sys.argv[1]
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(d + "/port.tmp", "w").write(str(s.getsockname()[1]))
os.rename(d + "/port.tmp", d + "/port")
held = []
while True:
    c, _ = s.accept()
    held.append(c)
    open(d + "/accepted", "a").write("1\n")
EOF
server_pid=$!
for _ in $(seq 100); do
    [ -s "$out/port" ] && break
    sleep 0.1
done
port=$(cat "$out/port" 2>/dev/null)
if [ -z "$port" ]; then
    echo "FAIL the silent server did not start"
    exit 1
fi

fail=0
start=$(date +%s)
QT_QPA_PLATFORM=offscreen SORVELIN_STATS_URL="http://127.0.0.1:$port" SORVELIN_SCREENSHOT="$out/shot.png" \
    timeout 25 "$bin/sorvelin" >"$out/log" 2>&1
status=$?
elapsed=$(($(date +%s) - start))
if [ "$status" != 0 ]; then
    echo "FAIL the program ended with status $status"
    cat "$out/log"
    fail=1
fi
[ -s "$out/shot.png" ] || { echo "FAIL the window took no picture: it never got to handle its events"; fail=1; }
[ -s "$out/accepted" ] || { echo "FAIL the statistics request never reached the silent host"; fail=1; }
# Far below the 30 s a waiting window would need; the margin covers a slow machine.
[ "$elapsed" -lt 15 ] || { echo "FAIL the window waited for the silent host (${elapsed}s)"; fail=1; }
exit $fail
