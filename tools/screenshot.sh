#!/usr/bin/env bash
# Takes docs/window.png: the real program under Xvfb, in the demo against a simulated headset,
# after an Install and an Uninstall click. Needs imagemagick and xdotool besides the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

"$top/tools/run.sh" --demo >"$work/demo.log" 2>&1 &
window=
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/demo.log"; exit 1; }
xdotool windowfocus --sync "$window"
xdotool key space
sleep 6
xdotool key Tab space
sleep 4
import -window "$window" "$top/docs/window.png"
echo "Wrote $top/docs/window.png"
