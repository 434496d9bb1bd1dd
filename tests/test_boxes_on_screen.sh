#!/usr/bin/env bash
# The boxes of a second start on a real X display, measured in screenshots as the window is: the
# one for a first copy that does not answer, and the one a start with no terminal shows when the
# first copy runs on another display. At 96 dpi without a window manager, at 192 dpi with openbox.
# Usage: test_boxes_on_screen.sh PROGRAM FAKE_ADB COPY_ANSWERS
set -euo pipefail
. "$(dirname "$0")/../tools/xdisplay.sh"

program=$1
fake_adb=$2
copy_answers=$3
work=$(mktemp -d)
pids=()

stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    pids=()
    xdisplay_stop
}
cleanup() {
    stop_all
    rm -rf "$work"
}
trap cleanup EXIT
# KEEP_SHOTS=DIR keeps the screenshots there, to look at.
[ -n "${KEEP_SHOTS:-}" ] && trap 'cp "$work"/*.png "$KEEP_SHOTS"/ 2>/dev/null; cleanup' EXIT

fail() {
    echo "FAIL: $*" >&2
    xdisplay_state
    exit 1
}
# wait_until SECONDS COMMAND...: polls until the command succeeds; a generous limit, not a margin.
wait_until() {
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING

# A delivered folder with the fake adb and one headset, and a runtime folder for its copies alone.
dir="$work/folder"
mkdir -p "$dir/bin" "$dir/libexec" "$dir/Resources"
cp "$program" "$dir/bin/VormixOculusQuest"
cp "$fake_adb" "$dir/libexec/adb"
echo "package" >"$dir/Resources/VormixVRViewer.apk"
printf '%b' 'run devices\nout=List of devices attached\\nS1\\tdevice\\n\\n\n' >"$dir/libexec/adb-plan"

# Two screens of one size: a smaller second one would change the scale the program picks.
# start NAME [VAR=VALUE...]: a copy with no terminal, as the menu entry starts it; sets PID.
start() {
    local name=$1
    shift
    # A session of its own: a stopped copy in the test's process group would be sent SIGHUP by
    # the kernel when that group is orphaned by another process's exit.
    (cd / && exec setsid env XDG_RUNTIME_DIR="$work/runtime" "$@" "$dir/bin/VormixOculusQuest") \
        </dev/null >"$work/$name.log" 2>&1 &
    PID=$!
    pids+=("$PID")
}
# window_of PID: its visible window, in WINDOW and X Y WIDTH HEIGHT.
window_of() {
    WINDOW=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1)
    [ -n "$WINDOW" ] || return 1
    # Where X has it: xdotool's place is off by the frame under a window manager.
    eval "$(xwininfo -id "$WINDOW" | awk -F: '/Absolute upper-left X/ { print "X=" $2 }
        /Absolute upper-left Y/ { print "Y=" $2 } /Width/ { print "WIDTH=" $2 }
        /Height/ { print "HEIGHT=" $2 }' | tr -d ' ')"
}
# ended PID CODE: the process ended with that status.
ended() {
    wait_until 20 sh -c "! kill -0 $1 2>/dev/null" || fail "process $1 did not end"
    local status=0
    wait "$1" || status=$?
    [ "$status" -eq "$2" ] || fail "process $1 ended with $status, not $2"
}

shot() {
    sleep 0.3 # a repaint after the last input; the pixels are checked, not the time
    import -window root "$work/full.png"
    convert "$work/full.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/$1.png"
}
pixel() {
    local p="p{$2,$3}"
    convert "$work/$1.png" -format \
        "%[fx:int(255*$p.r+0.5)] %[fx:int(255*$p.g+0.5)] %[fx:int(255*$p.b+0.5)]" info:
}
luminance='function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }'
contrast() { awk "$luminance"' { print ratio(lum($1, $2, $3), lum($4, $5, $6)) }' <<<"$1 $2"; }
# best_contrast NAME LEFT TOP WIDTH HEIGHT "R G B": the highest contrast of any pixel of the box
# against the colour: the text's full colour, wherever its antialiasing leaves off.
best_contrast() {
    convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk -v bg="$6" "$luminance"' BEGIN { split(bg, c, " "); b = lum(c[1], c[2], c[3]) }
            { r = ratio(lum($1, $2, $3), b); if (r > best) best = r } END { print best + 0 }'
}
near() { awk '{ for (i = 1; i <= 3; i++) if (($i - $(i + 3)) ^ 2 > 64) exit 1 }' <<<"$1 $2"; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }
commonest() {
    convert "$work/$1.png" -depth 8 txt:- | sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        sort | uniq -c | sort -rn | awk 'NR == 1 { print $2, $3, $4 }'
}
# amber_box NAME: "LEFT TOP WIDTH HEIGHT" of the window's amber in a shot, right of the icon
# (whose shading has a pixel or two of it): the box's button.
amber_box() {
    convert "$work/$1.png" -crop "$((WIDTH * 2 / 3))x$HEIGHT+$((WIDTH / 3))+0" +repage -fuzz 12% \
        -fill white -opaque "rgb(226,182,57)" -fill black +opaque white -format '%@' info: |
        sed 's/[x+]/ /g' | awk -v l=$((WIDTH / 3)) '{print $3 + l, $4, $1, $2}'
}

# measure_box NAME PID: the box of that copy in the window's colours, its words and its button's
# label legible, a ring on the button that has the focus, a lighter button under the pointer.
measure_box() {
    local name=$1 pid=$2 bg bl bt bw bh text label away on hovered ring x
    wait_until 30 window_of "$pid" || fail "no box on the screen: $(cat "$work/$name.log")"
    xdotool windowfocus --sync "$WINDOW" mousemove 0 0
    shot "$name"
    bg=$(commonest "$name")
    near "$bg" "45 45 45" || fail "the box is $bg, not the window's grey"
    read -r bl bt bw bh < <(amber_box "$name")
    [ "${bw:-0}" -gt $((20 * s)) ] && [ "${bh:-0}" -gt $((10 * s)) ] || fail "no amber button on the box"
    # The words: right of the icon, above the button.
    text=$(best_contrast "$name" $((WIDTH / 3)) $((4 * s)) $((WIDTH * 2 / 3 - 8 * s)) $((bt - 8 * s)) "$bg")
    away=$(pixel "$name" $((bl + 3 * s)) $((bt + bh / 2)))
    label=$(best_contrast "$name" $((bl + 4 * s)) $((bt + 4 * s)) $((bw - 8 * s)) $((bh - 8 * s)) "$away")
    ring=no
    for x in $(seq $((bl - 4 * s)) $((bl - 1))); do
        near "$(pixel "$name" "$x" $((bt + bh / 2)))" "204 204 204" && ring=yes
    done
    xdotool mousemove $((X + bl + bw / 2)) $((Y + bt + bh / 2))
    shot "$name-hover"
    on=$(pixel "$name-hover" $((bl + 3 * s)) $((bt + bh / 2)))
    hovered=$(best_contrast "$name-hover" $((bl + 4 * s)) $((bt + 4 * s)) $((bw - 8 * s)) $((bh - 8 * s)) "$on")
    [ "$WIDTH" -gt $((250 * s)) ] || fail "the box is $WIDTH px wide at $dpi dpi"
    echo "$name at $dpi dpi (${WIDTH}x$HEIGHT): words $text:1 on $bg; button $away, label $label:1;" \
        "under the pointer $on ($(contrast "$away" "$on"):1 apart), label $hovered:1; focus ring $ring"
    at_least "$text" 4.5 || fail "the box's words at $text:1"
    at_least "$label" 4.5 || fail "the button's label at $label:1"
    at_least "$hovered" 4.5 || fail "the button's label at $hovered:1 under the pointer"
    at_least "$(contrast "$away" "$on")" 1.2 || fail "no visible hover on the button: $away, then $on"
    [ "$ring" = yes ] || fail "no focus ring on the box's only button"
}

for setting in "96 1920x1080" "192 3840x2160 openbox"; do
    read -r dpi screen wm <<<"$setting"
    s=$((dpi / 96))
    stop_all
    rm -rf "$work/runtime"
    mkdir -m 700 "$work/runtime"

    echo "--- $dpi dpi${wm:+ with openbox}: a first copy that does not answer"
    xdisplay_start --dpi "$dpi" --screen "$screen" --screen "$screen" ${wm:+--openbox} ||
        fail "no X display"
    start first
    first=$PID
    wait_until 30 window_of "$first" || fail "the first copy showed no window: $(cat "$work/first.log")"
    kill -STOP "$first"
    start silent
    measure_box "silent-$dpi" "$PID"
    grep -q "process $first) but does not answer" "$work/silent.log" ||
        fail "the terminal line is missing: $(cat "$work/silent.log")"
    xdotool key Escape
    ended "$PID" 1
    kill -CONT "$first"

    main_display=$DISPLAY
    # Each start that another copy does not stand for: FIRST'S SETTINGS|SECOND'S|WORDS OF ITS LINE.
    for case in "DISPLAY=${main_display%.*}.1|DISPLAY=${main_display%.*}.0|on display ${main_display%.*}.1, with a real headset" \
        "VORMIX_DEMO=ready|VORMIX_DEMO=|with the simulated headset of the demo \"ready\""; do
        IFS='|' read -r first_env second_env words <<<"$case"
        echo "--- $dpi dpi${wm:+ with openbox}: a start with no terminal ($second_env) while a copy runs ($first_env)"
        kill "$first" 2>/dev/null || true
        wait "$first" 2>/dev/null || true
        start other "$first_env"
        first=$PID
        holds() { [ "$(head -n1 "$work/runtime/vormix-oculus-quest.lock" 2>/dev/null)" = "$first" ]; }
        wait_until 30 holds || fail "the first copy took no lock: $(cat "$work/other.log")"
        # Past its start, not only listening: a copy still starting up may miss the second
        # start's limit on a loaded machine.
        wait_until 30 "$copy_answers" "$work/runtime/vormix-oculus-quest.socket" ||
            fail "the first copy does not answer: $(cat "$work/other.log")"
        start elsewhere "$second_env"
        measure_box "elsewhere-${first_env%%=*}-$dpi" "$PID"
        grep -qF "already open (process $first)" "$work/elsewhere.log" && grep -qF "$words" "$work/elsewhere.log" ||
            fail "the terminal line is missing: $(cat "$work/elsewhere.log")"
        xdotool key Return
        ended "$PID" 3
        kill -0 "$first" || fail "the first copy ended"
    done
done
echo "PASS"
