#!/usr/bin/env bash
# The benchmark in one command: builds what it needs in build-bench/ (Release), starts Xvfb,
# three adb servers of its own (one headset, none, one headset that stalls installs) and the
# simulated headsets, then runs bench_flows, which prints the table and writes
# build-bench/bench-results.json. Everything it started is stopped on exit, also on failure.
#
#   bench/run.sh [REPETITIONS]     (default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tools/xdisplay.sh"
build=$top/build-bench
reps=${1:-5}
stall_ms=12000
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [REPETITIONS]" >&2; exit 2; }

"$top/tools/install-deps.sh" --test
for tool in zip Xvfb xdotool adb; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (Debian package: ${tool,,})" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORMIX_BUILD_TESTS=OFF \
    -DVORMIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target bench_flows bench_status
driver=$build/bench/bench_flows
sim=$build/tools/sim_headset/sim_headset
program=$build/VormixOculusQuest
apk=$build/VormixVRViewer.apk
adb=$(command -v adb)

work=$(mktemp -d -t vormix-bench.XXXXXX)
pids=()
ports=()
cleanup() {
    for port in "${ports[@]}"; do
        ANDROID_ADB_SERVER_PORT=$port "$adb" kill-server >/dev/null 2>&1 || true
    done
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    xdisplay_stop
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The display: a server of its own, no window manager.
xdisplay_start --screen 1280x1024 || { echo "bench: no X display" >&2; exit 1; }
unset QT_QPA_PLATFORM
export LC_ALL=C.UTF-8 LANG=C.UTF-8 QT_LOGGING_RULES='qt.qpa.*=false'

# adb keeps its key under HOME; its log and the emulator and mDNS probes are kept out of the way.
export HOME=$work/home ANDROID_ADB_LOG_PATH=$work/adb.log ADB_EMU=0 ADB_MDNS=0
mkdir -p "$HOME"
mapfile -t ports < <("$driver" --free-ports 3)
[ ${#ports[@]} -eq 3 ] || { echo "bench: no free ports" >&2; exit 1; }
main_port=${ports[0]} empty_port=${ports[1]} stall_port=${ports[2]}

# start_sim NAME OPTIONS...: a simulated headset; sets serial.
start_sim() {
    local name=$1
    shift
    mkdir -p "$work/$name-storage"
    "$sim" --port 0 --storage "$work/$name-storage" --packages-file "$work/$name-packages" "$@" \
        >"$work/$name.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do grep -q '^listening' "$work/$name.log" 2>/dev/null && break; sleep 0.05; done
    serial=$(sed -n 's/^listening //p' "$work/$name.log")
    [ -n "$serial" ] || { echo "bench: the simulated headset $name did not start" >&2; cat "$work/$name.log" >&2; exit 1; }
}
# connect PORT SERIAL: starts the server on PORT and waits until it lists the headset.
connect() {
    ANDROID_ADB_SERVER_PORT=$1 "$adb" start-server >/dev/null 2>&1
    [ -n "$2" ] || return 0
    ANDROID_ADB_SERVER_PORT=$1 "$adb" connect "$2" >/dev/null
    for _ in $(seq 100); do
        ANDROID_ADB_SERVER_PORT=$1 "$adb" devices | grep -q "^$2	device" && return 0
        sleep 0.1
    done
    echo "bench: the server on port $1 does not list $2" >&2
    exit 1
}
start_sim main
main_serial=$serial
start_sim stall --install-stall-ms "$stall_ms"
stall_serial=$serial
connect "$main_port" "$main_serial"
connect "$empty_port" ""
connect "$stall_port" "$stall_serial"

# The 64 MiB package: the placeholder plus a stored (uncompressed) asset of random bytes.
mkdir -p "$work/asset/assets"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/asset/assets/payload.bin"
cp "$apk" "$work/big.apk"
(cd "$work/asset" && zip -q -0 "$work/big.apk" assets/payload.bin)

# make_folder NAME ADB PACKAGE [copy]: a delivered folder; libexec/adb a link to ADB, or a copy.
make_folder() {
    local dir=$work/$1
    mkdir -p "$dir/bin" "$dir/libexec" "$dir/Resources"
    cp "$program" "$dir/bin/VormixOculusQuest"
    if [ "${4:-}" = copy ]; then cp "$2" "$dir/libexec/adb"; else ln -s "$2" "$dir/libexec/adb"; fi
    ln "$3" "$dir/Resources/VormixVRViewer.apk"
}
cp "$apk" "$work/small.apk"
make_folder real "$adb" "$work/big.apk"
make_folder shim "$build/bench/bench_adb_shim" "$work/big.apk" copy
make_folder stall "$adb" "$work/small.apk"
# An adb that answers nothing for as long as the program that started it lives.
printf '#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.1; done\n' >"$work/hanging-adb"
chmod +x "$work/hanging-adb"
make_folder hang "$work/hanging-adb" "$work/small.apk" copy

export ANDROID_ADB_SERVER_PORT=$main_port
export BENCH_COMMIT=$(git -C "$top" rev-parse HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$top" status --porcelain -- app device packages Resources 2>/dev/null)" ]; then
    export BENCH_TREE_STATE="app/ device/ packages/ Resources/ differ from the commit"
else
    export BENCH_TREE_STATE="as committed"
fi
export BENCH_REPS=$reps BENCH_OUT=$build/bench-results.json BENCH_STALL_MS=$stall_ms
export BENCH_ADB_TIMINGS=$work/adb-timings
export BENCH_FOLDER_REAL=$work/real BENCH_FOLDER_SHIM=$work/shim BENCH_FOLDER_STALL=$work/stall
export BENCH_FOLDER_HANG=$work/hang
export BENCH_SMALL_APK=$work/small.apk
export BENCH_MAIN_SERIAL=$main_serial BENCH_MAIN_STORAGE=$work/main-storage
export BENCH_MAIN_PACKAGES=$work/main-packages
export BENCH_EMPTY_PORT=$empty_port
export BENCH_STALL_PORT=$stall_port BENCH_STALL_SERIAL=$stall_serial
export BENCH_STALL_PACKAGES=$work/stall-packages BENCH_STALL_LOG=$work/stall.log
echo "bench: $reps repetitions; adb servers on ports $main_port, $empty_port (empty), $stall_port"
"$driver"

# The status line and the progress bar, with an adb server and a headset of their own.
"$build/bench/bench_status" "$sim" "$apk" "$program" "$reps" | tee "$build/bench-status.txt"
