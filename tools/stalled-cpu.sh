#!/usr/bin/env bash
# The program's CPU time per second under a real X server with openbox: idle with a headset
# connected, then while an install is stalled (the fake adb holds the install open until told).
# Each figure is utime+stime from /proc/PID/stat over 10 s.
# Usage: tools/stalled-cpu.sh PROGRAM FAKE_ADB
#   e.g. tools/stalled-cpu.sh build/VormixOculusQuest build/tools/fake_adb/fake_adb
set -euo pipefail
program=$(realpath "$1")
fake_adb=$(realpath "$2")
seconds=10
work=$(mktemp -d)
pids=()
trap 'touch "$work/libexec/release"; kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/libexec" "$work/Resources"
cp "$program" "$work/bin/VormixOculusQuest"
cp "$fake_adb" "$work/libexec/adb"
head -c 1000000 /dev/urandom >"$work/Resources/VormixVRViewer.apk"
printf '%b' 'run devices\nout=List of devices attached\\nS1\\tdevice\\n\\n\n' \
    'run -s S1 install\nout=Success\\n\nwait_for_file=release\n' >"$work/libexec/adb-plan"

exec 3>"$work/display"
Xvfb ":$((1000 + RANDOM % 900))" -displayfd 3 -screen 0 1920x1080x24 -dpi 96 -nolisten tcp \
    -noreset >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
(cd / && exec "$work/bin/VormixOculusQuest") >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/program.log"; exit 1; }

ticks_per_second=$(getconf CLK_TCK)
cpu_ms_per_second() {
    local before after
    before=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
    sleep "$seconds"
    after=$(awk '{ print $14 + $15 }' "/proc/$app/stat")
    awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$seconds" \
        'BEGIN { printf "%.1f ms/s (resolution %.1f ms/s)\n", t * 1000 / hz / s, 1000 / hz / s }'
}
sleep 3
echo "idle, headset connected: $(cpu_ms_per_second)"
xdotool windowfocus --sync "$window" key space
for _ in $(seq 100); do grep -q install "$work/libexec/adb-journal" 2>/dev/null && break; sleep 0.1; done
grep -q install "$work/libexec/adb-journal" || { echo "the install did not start"; exit 1; }
sleep 2
echo "install stalled: $(cpu_ms_per_second)"
