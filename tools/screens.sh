#!/usr/bin/env bash
# Takes docs/screens/*.png: the real program in the demo under Xvfb with openbox, at 96 and at
# 192 dpi, in the states a person meets (docs/DEVELOPING.md lists them). Needs imagemagick,
# xdotool and x11-utils besides the build; tools/run.sh builds the program.
# The already-running boxes come from the on-screen test: KEEP_SHOTS=DIR on test_boxes_on_screen.
# Usage: tools/screens.sh [STATE...]   only those (ready, closing, old-system, charging), else all
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
out=$top/docs/screens
mkdir -p "$out"
. "$top/tools/xdisplay.sh"
demo=
# stop_demo: ends the program this script started (tools/run.sh waits for it, then cleans up).
stop_demo() {
    if [ -n "$demo" ]; then
        [ -z "${program_pid:-}" ] || kill "$program_pid" 2>/dev/null || true
        wait "$demo" 2>/dev/null || true
    fi
    demo= program_pid=
}
trap 'stop_demo; xdisplay_stop; rm -rf "$work"' EXIT
wanted=("$@")
# wants STATE: asked for, or nothing asked for. "ready" takes installed, question and menu too.
wants() { [ ${#wanted[@]} -eq 0 ] || printf '%s\n' "${wanted[@]}" | grep -qx -- "$1"; }

# start_demo [SCENARIO]: the demo with a runtime folder of its own; sets window X Y WIDTH HEIGHT.
start_demo() {
    stop_demo
    local runtime
    runtime=$(mktemp -d -p "$work")
    chmod 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime "$top/tools/run.sh" --demo "$@" >"$work/demo.log" 2>&1 &
    demo=$!
    window=
    for _ in $(seq 1200); do
        window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' 2>/dev/null | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/demo.log"; xdisplay_state; exit 1; }
    sleep 3 # the demo headset's first checks
    program_pid=$(xdotool getwindowpid "$window")
    xdotool windowfocus --sync "$window"
    eval "$(xdotool getwindowgeometry --shell "$window")"
}
# shot NAME: the window as on the screen (menus over it too), small and with few colours.
shot() {
    sleep 0.5
    import -window root "$work/full.png"
    convert "$work/full.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage -strip -colors 256 \
        "PNG8:$out/$1.png"
    echo "Wrote $out/$1.png"
}

for setting in "96 1920x1080" "192 3840x2160"; do
    read -r dpi screen <<<"$setting"
    s=$((dpi / 96))
    at=$([ "$dpi" = 96 ] && echo "" || echo "@2x")
    xdisplay_start --dpi "$dpi" --screen "$screen" --openbox

    if wants ready; then
        start_demo
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 4))
        shot "ready$at"
        # Install (the focus starts on it), then the question before Uninstall, cancelled.
        xdotool key space
        sleep 14
        shot "installed$at"
        xdotool key Tab space
        sleep 2
        shot "question$at"
        xdotool key Escape
        # The log's menu from the keys: a click into the log, then Shift+F10.
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT * 3 / 4)) click 1 sleep 0.3 key shift+F10
        shot "menu$at"
        xdotool key Escape
    fi

    # Escape while an install runs.
    if wants closing; then
        start_demo
        xdotool key space
        sleep 3
        xdotool key Escape
        sleep 0.5
        shot "closing$at"
        sleep 15
    fi

    if wants old-system; then
        start_demo old-system
        xdotool key space
        sleep 8
        shot "old-system$at"
    fi

    # The battery read once the headset is ready, with the pointer off the buttons.
    if wants charging; then
        start_demo charging
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 4))
        shot "charging$at"
    fi

    # Four simulated headsets, one of them without room: Install on all, during and after.
    if wants fleet; then
        start_demo fleet
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 4))
        xdotool key space
        sleep 3
        shot "fleet-installing$at"
        sleep 14
        shot "fleet-installed$at"
    fi
    stop_demo
    xdisplay_stop
done
