#!/usr/bin/env bash
# The screens read straight from X give what a toolkit of its own reads, name for name, dpi for
# dpi and scale for scale, under Xvfb at several dpi, sizes, work areas, X resources and X
# screens; where the toolkit would not read X the program asks the toolkit.
# Usage: test_screen_reading.sh SCREEN_READINGS
set -euo pipefail
readings=$1
. "$(dirname "$0")/../tools/xdisplay.sh"
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'xdisplay_stop; rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
export QT_XCB_GL_INTEGRATION=none QT_LOGGING_RULES='qt.qpa.*=false'
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI

failures=0
compared=0

# same LABEL [OPTIONS...]: both readings on the current display, equal, and X really read.
same() {
    local label=$1 toolkit x status=0
    shift
    toolkit=$("$readings" toolkit "$@") || { echo "FAIL $label: the toolkit's reading: $toolkit"; failures=$((failures + 1)); return; }
    x=$("$readings" x "$@") || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAIL $label: not read from X ($status): $x"
        failures=$((failures + 1))
    elif [ "$toolkit" != "$x" ]; then
        echo "FAIL $label: the toolkit read"
        echo "$toolkit"
        echo "  and X gave"
        echo "$x"
        failures=$((failures + 1))
    else
        compared=$((compared + 1))
        echo "ok $label: $(echo "$x" | tr '\n' '|')"
    fi
}

# expect LABEL SETTING [OPTIONS...]: what X gives sets exactly this QT_SCREEN_SCALE_FACTORS.
expect() {
    local label=$1 setting=$2 got
    shift 2
    got=$("$readings" x "$@" | tail -n1)
    if [ "$got" != "QT_SCREEN_SCALE_FACTORS=$setting" ]; then
        echo "FAIL $label: $got, expected $setting"
        failures=$((failures + 1))
    fi
}

# not_from_x LABEL [OPTIONS...]: the program leaves the reading to the toolkit.
not_from_x() {
    local label=$1 status=0
    shift
    "$readings" x "$@" >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 3 ]; then
        echo "FAIL $label: read from X (exit $status), where the toolkit would not read it so"
        failures=$((failures + 1))
    fi
}

start() { xdisplay_start "$@" || exit 1; }

for dpi in 96 120 144 192; do
    for size in 1920x1080 1366x768 1280x800 1280x720 1024x768; do
        start --screen "$size" --dpi "$dpi"
        same "$size at $dpi dpi"
    done
done
start --screen 1366x768 --dpi 144
expect "1366x768 at 144: a quarter step less" "screen=1.25"
start --screen 1920x1080 --dpi 96
expect "96 dpi: nothing set" ""

# A work area lower than the screen: at 144 dpi, 800 px take 1.5, 760 do not.
start --screen 1920x800 --dpi 144
same "1920x800 at 144, no work area"
expect "1920x800 at 144, no work area" "screen=1.5"
xprop -root -format _NET_WORKAREA 32c -set _NET_WORKAREA 0,40,1920,760
same "1920x800 at 144, work area 760 high"
expect "1920x800 at 144, work area 760 high" "screen=1.25"
QT_RELY_ON_NET_WORKAREA_ATOM=1 same "the same, the work area relied on"
start --screen 1366x768 --dpi 144 --openbox
same "1366x768 at 144 under openbox"
start --screen 1920x1080 --dpi 192 --openbox
same "1920x1080 at 192 under openbox"

# The dpi of X's resources wins over the screen's millimetres, a fraction rounded.
start --screen 1920x1080 --dpi 96
echo "Xft.dpi: 192" | xrdb -merge
same "Xft.dpi 192 on a 96 dpi screen"
echo "Xft.dpi: 143.6" | xrdb -merge
same "Xft.dpi 143.6"
echo "Xft.dpi: 0" | xrdb -merge
same "Xft.dpi 0: the screen's own"

# Pixels that are not square: each axis at least 96, then the mean (96 and 173 make 1.5).
start --screen 1280x1024 --dpi 96
xrandr --fbmm 400x150
same "1280x1024 in 400x150 mm"
expect "1280x1024 in 400x150 mm" "screen=1.5"
xrandr --dpi 144
same "the same after xrandr --dpi 144"

# Two X screens, each with its output of the same name: factors in the toolkit's order, the
# display's own screen first, and the second at the first one's, as the toolkit keeps one a name.
start --screen 1366x768 --screen 1280x720 --dpi 144
same "1366x768 and 1280x720 at 144"
xrandr --screen 1 --dpi 192
same "1366x768 at 144 and 1280x720 at 192"
start --screen 1920x1080 --screen 1280x720 --dpi 96
xrandr --screen 1 --dpi 144
same "1920x1080 at 96 and 1280x720 at 144"
expect "1920x1080 at 96 and 1280x720 at 144" ""
display=$DISPLAY
DISPLAY=$display.1 same "the same on the second X screen"
DISPLAY=$display.1 expect "the same on the second X screen" "1.25;1.25"

# window_scale LABEL: the scale the toolkit gives the screen a window opens on is the one the
# program chose for that screen, whatever the other screens take.
window_scale() {
    local label=$1 chosen applied
    chosen=$("$readings" x | head -n1 | awk '{ print $4 }')
    applied=$("$readings" applied | head -n1 | awk '{ print $2 }')
    if [ -z "$chosen" ] || [ "$applied" != "$chosen" ]; then
        echo "FAIL $label: the window's screen takes ${applied:-nothing}, chosen ${chosen:-nothing}"
        failures=$((failures + 1))
    else
        echo "ok $label: the window's screen at $applied"
    fi
}
# Two X screens whose outputs share a name, of another size or dpi: the toolkit keeps one factor
# for a name, so the second must not take the first one's.
for pair in "3840x2160 640x480 192" "1920x1080 1280x720 144" "1366x768 1920x1080 144"; do
    read -r first second dpi <<<"$pair"
    start --screen "$first" --screen "$second" --dpi "$dpi"
    window_scale "$first and $second at $dpi"
    DISPLAY=$DISPLAY.1 window_scale "$first and $second at $dpi, on the second"
done
start --screen 1920x1080 --screen 1280x720 --dpi 96
xrandr --screen 1 --dpi 144
window_scale "1920x1080 at 96 and 1280x720 at 144"
DISPLAY=$DISPLAY.1 window_scale "1920x1080 at 96 and 1280x720 at 144, on the second"
start --screen 1920x1080 --dpi 192
window_scale "one screen at 192"
# Too low for more than 1 at a dpi the toolkit by itself would scale by 2.
start --screen 640x480 --dpi 192
window_scale "640x480 at 192"
expect "640x480 at 192: nothing set" ""

# enabled LABEL SETTING: QT_SCREEN_SCALE_FACTORS as the program's start leaves it.
enabled() {
    local label=$1 setting=$2 got
    got=$("$readings" enable)
    if [ "$got" != "QT_SCREEN_SCALE_FACTORS=$setting" ]; then
        echo "FAIL $label: $got, expected $setting"
        failures=$((failures + 1))
    fi
}
start --screen 1920x1080 --dpi 144
enabled "144 dpi" "screen=1.5"
QT_SCALE_FACTOR=1 enabled "the user's QT_SCALE_FACTOR" "(unset)"
QT_SCREEN_SCALE_FACTORS=2 enabled "the user's QT_SCREEN_SCALE_FACTORS" "2"
QT_ENABLE_HIGHDPI_SCALING=0 enabled "QT_ENABLE_HIGHDPI_SCALING=0" "(unset)"
QT_QPA_PLATFORM=offscreen enabled "offscreen: the toolkit's own screen" "(unset)"

# Where the toolkit would not read X so, the program does not either.
QT_QPA_PLATFORM=offscreen not_from_x "QT_QPA_PLATFORM=offscreen"
QT_QPA_PLATFORM=wayland not_from_x "QT_QPA_PLATFORM=wayland"
QT_FONT_DPI=144 not_from_x "QT_FONT_DPI=144"
QT_XCB_NO_XRANDR=1 not_from_x "QT_XCB_NO_XRANDR=1"
not_from_x "-platform offscreen" -platform offscreen
not_from_x "--display elsewhere" --display "$display.1"
QT_QPA_PLATFORM=xcb same "QT_QPA_PLATFORM=xcb"
DISPLAY=:0.9 not_from_x "no such display"

echo "$compared configurations compared, $failures failures"
[ "$failures" -eq 0 ]
