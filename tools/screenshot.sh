#!/usr/bin/env bash
# Takes docs/window.png and docs/window@2x.png: the real program under Xvfb at 96 and at 192 dpi,
# in the demo against a simulated headset, after an Install and an Uninstall click, and
# docs/installing.png at 96 dpi during the Install click. Needs
# imagemagick, xdotool and x11-utils (tools/install-deps.sh --test) besides the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
. "$top/tools/xdisplay.sh"
trap 'kill $(jobs -p) 2>/dev/null || true; xdisplay_stop; rm -rf "$work"' EXIT

# shoot DPI SCREEN FILE [FILE DURING THE INSTALL]
shoot() {
    xdisplay_start --dpi "$1" --screen "$2"

    "$top/tools/run.sh" --demo >"$work/demo.log" 2>&1 &
    local demo=$!
    window=
    for _ in $(seq 600); do
        window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' 2>/dev/null | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { cat "$work/demo.log"; xdisplay_state; exit 1; }
    xdotool windowfocus --sync "$window"
    sleep 2
    xdotool key space
    # The demo's 64 MiB package takes about 8 s to send.
    sleep 4
    if [ -n "${4:-}" ]; then
        import -window "$window" "$top/docs/$4"
        echo "Wrote $top/docs/$4"
    fi
    sleep 10
    xdotool key Tab space
    # The question before the removal: Tab to Remove, and Space.
    sleep 1
    xdotool key Tab space
    sleep 4
    import -window "$window" "$top/docs/$3"
    echo "Wrote $top/docs/$3"
    kill "$demo" 2>/dev/null || true
    wait "$demo" 2>/dev/null || true
    xdisplay_stop
}

shoot 96 1920x1080 window.png installing.png
shoot 192 3840x2160 window@2x.png
