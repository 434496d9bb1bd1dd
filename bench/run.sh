#!/usr/bin/env bash
# The benchmark in one command: builds what it needs in build-bench/ (Release, with
# VORMIX_BUILD_BENCH=ON), starts an X display of its own, then runs bench_flows, which builds its
# world from the rig (three adb servers of its own, simulated headsets, delivered folders), prints
# the table and writes build-bench/bench-results.json; then bench_status, which writes
# build-bench/bench-status.json; then bench_startup (start-up and memory against a bare Qt dialog),
# which writes build-bench/bench-startup.json; then bench_fleet (four headsets on one server), which
# writes build-bench/bench-fleet.json. Everything it started is stopped on exit, also on failure.
#
#   bench/run.sh [REPETITIONS]     (default 5)
#   BENCH_ALSO_PROGRAM=EXECUTABLE bench/run.sh   also starts another build of the program beside
#                                                 them (a before and after in one run)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/xdisplay.sh"
build=$top/build-bench
reps=${1:-5}
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [REPETITIONS]" >&2; exit 2; }

"$top/tools/install-deps.sh" --test
for tool in zip Xvfb xdotool adb; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian package: ${tool,,})" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORMIX_BUILD_TESTS=OFF \
    -DVORMIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_flows bench_status bench_log bench_startup bench_fleet

# A runtime folder of its own: the one-copy lock of a program started elsewhere by the same user
# would send the bench's program away.
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
trap 'xdisplay_stop; rm -rf "$runtime"' EXIT
trap 'exit 130' INT TERM

# The display: a server of its own, no window manager.
xdisplay_start --screen 1280x1024 || { echo "bench: no X display" >&2; exit 1; }
unset QT_QPA_PLATFORM
export LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_LOGGING_RULES='qt.qpa.*=false'

BENCH_COMMIT=$(git -C "$top" rev-parse HEAD 2>/dev/null || echo unknown)
export BENCH_COMMIT
if [ -n "$(git -C "$top" status --porcelain -- app device packages Resources 2>/dev/null)" ]; then
    export BENCH_TREE_STATE="app/ device/ packages/ Resources/ differ from the commit"
else
    export BENCH_TREE_STATE="as committed"
fi
export BENCH_REPS=$reps BENCH_OUT=$build/bench-results.json BENCH_STALL_MS=12000
echo "bench: $reps repetitions"
# A driver that fails may have lost its display: the X server's state goes beside its words.
"$build/bench/bench_flows" || { status=$?; xdisplay_state; exit "$status"; }

# The status line and the progress bar, in a world of their own.
BENCH_OUT=$build/bench-status.json "$build/bench/bench_status"

# What one new line costs the log as it grows to 10 000 lines.
"$build/bench/bench_log"

# Start-up and memory against a bare Qt dialog of the same size, side by side.
BENCH_OUT=$build/bench-startup.json "$build/bench/bench_startup" || { status=$?; xdisplay_state; exit "$status"; }

# Several headsets on one server, in a world of their own.
BENCH_OUT=$build/bench-fleet.json "$build/bench/bench_fleet"
