#!/usr/bin/env bash
# The real program on a real X display, looked at as a person at a desk would: moved with the
# mouse, worked with the keys, its pixels measured in screenshots; without a window manager and
# with openbox, at 96 and at 192 dpi.
# Usage: test_window_on_screen.sh PROGRAM FAKE_ADB
set -euo pipefail
. "$(dirname "$0")/../tools/xdisplay.sh"

program=$1
fake_adb=$2
work=$(mktemp -d)
wm_pid=
app_pid=

stop_display() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    xdisplay_stop
    app_pid= wm_pid=
}
cleanup() {
    stop_display
    for dir in "$work"/*/libexec; do [ -d "$dir" ] && touch "$dir/release"; done
    close_pages
    rm -rf "$work"
}
trap cleanup EXIT
# KEEP_SHOTS=DIR keeps the screenshots there, to look at.
[ -n "${KEEP_SHOTS:-}" ] && trap 'stop_display; cp "$work"/*.png "$KEEP_SHOTS"/ 2>/dev/null; cleanup' EXIT

fail() {
    echo "FAIL: $*" >&2
    xdisplay_state
    exit 1
}

# The help pages that the stand-in browser opened, each by the id it noted.
close_pages() {
    local pid
    for pid in $(cat "$work"/*/page-pids 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    rm -f "$work"/*/page-pids
}

# wait_until SECONDS COMMAND...: polls until the command succeeds; a generous limit, not a margin.
wait_until() {
    # A limit in time, not in tries: a try that takes a screenshot is slow on a loaded machine.
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# start_display DPI SIZE [openbox]
start_display() {
    stop_display
    xdisplay_start --dpi "$1" --screen "$2" ${3:+--openbox} || fail "no X display"
    wm_pid=$xdisplay_wm_pid
}
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
    QT_ENABLE_HIGHDPI_SCALING

# make_folder NAME PLAN: a delivered folder with the fake adb, and an xdg-open that notes the
# address it is given and shows it in a window of its own, as a browser would.
make_folder() {
    local dir="$work/$1"
    mkdir -p "$dir/bin" "$dir/libexec" "$dir/Resources" "$dir/desktop"
    cp "$program" "$dir/bin/VormixOculusQuest"
    cp "$fake_adb" "$dir/libexec/adb"
    echo "package" >"$dir/Resources/VormixVRViewer.apk"
    printf '%b' "$2" >"$dir/libexec/adb-plan"
    cat >"$dir/desktop/xdg-open" <<EOF
#!/bin/sh
echo "\$1" >>"$dir/opened"
xmessage -name helppage -geometry 400x200+20+20 "\$1" >/dev/null 2>&1 &
echo \$! >>"$dir/page-pids"
EOF
    chmod 755 "$dir/desktop/xdg-open"
    echo "$dir"
}

# launch DIR [VAR=VALUE...]: starts the program and waits for its window; sets X Y WIDTH HEIGHT.
launch() {
    local dir=$1
    shift
    # A runtime folder of its own: the one-copy lock of a program in another test must not
    # send this one away.
    mkdir -p -m 700 "$dir/runtime"
    (cd / && exec env PATH="$dir/desktop:$PATH" XDG_RUNTIME_DIR="$dir/runtime" "$@" \
        "$dir/bin/VormixOculusQuest") \
        >"$dir/program.log" 2>&1 &
    app_pid=$!
    window=
    find_window() { window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' | head -n1); }
    wait_until 20 find_window || fail "the window did not appear: $(cat "$dir/program.log")"
    if [ -n "$wm_pid" ]; then
        # Placed by the window manager once it has framed it.
        wait_until 20 sh -c "xprop -id $window _NET_FRAME_EXTENTS | grep -q =" ||
            fail "openbox did not take the window"
    fi
    xdotool windowfocus --sync "$window"
    locate
}
locate() { eval "$(xdotool getwindowgeometry --shell "$window")"; }

# shot NAME: the window as it is on the screen now, in $work/NAME.png.
shot() {
    sleep 0.3 # a repaint after the last input; the pixels are checked, not the time
    import -window root "$work/full.png"
    convert "$work/full.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/$1.png"
}

# pixel NAME X Y: "R G B" of a pixel of a shot.
pixel() {
    local p="p{$2,$3}"
    convert "$work/$1.png" -format \
        "%[fx:int(255*$p.r+0.5)] %[fx:int(255*$p.g+0.5)] %[fx:int(255*$p.b+0.5)]" info:
}

# changed_box A B: "LEFT TOP WIDTH HEIGHT" of the pixels that differ between two shots.
changed_box() {
    convert "$work/$1.png" "$work/$2.png" -compose difference -composite -colorspace gray \
        -threshold 0 -format '%@' info: | sed 's/[x+]/ /g' | awk '{print $3, $4, $1, $2}'
}

luminance='function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }'

# contrast "R G B" "R G B": the contrast ratio of two colours, as WCAG defines it.
contrast() {
    awk "$luminance"' { print ratio(lum($1, $2, $3), lum($4, $5, $6)) }' <<<"$1 $2"
}

# best_contrast NAME LEFT TOP WIDTH HEIGHT "R G B": the highest contrast of any pixel of the box
# against the colour: the label's full colour, wherever its antialiasing leaves off.
best_contrast() {
    convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk -v bg="$6" "$luminance"' BEGIN { split(bg, c, " "); b = lum(c[1], c[2], c[3]) }
            { r = ratio(lum($1, $2, $3), b); if (r > best) best = r } END { print best }'
}

near() { # near "R G B" "R G B": within a few levels in each channel
    awk '{ for (i = 1; i <= 3; i++) if (($i - $(i + 3)) ^ 2 > 64) exit 1 }' <<<"$1 $2"
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# drag FROM_X FROM_Y DX DY: a press inside the window, a move in steps, a release. The first
# step is one pixel, as a hand's is; the window manager takes over from there.
drag() {
    xdotool mousemove $((X + $1)) $((Y + $2)) mousedown 1
    xdotool mousemove $((X + $1 + 1)) $((Y + $2))
    sleep 0.05
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((X + $1 + $3 * step / 10)) $((Y + $2 + $4 * step / 10))
        sleep 0.05
    done
    xdotool mouseup 1
}
# moved_to X Y: at that place, give or take the pixel of the drag's first step.
moved_to() { locate; [ $((X - $1)) -ge -1 ] && [ $((X - $1)) -le 1 ] && [ "$Y" -eq "$2" ]; }
# drag_moves FROM_X FROM_Y DX DY: the window follows the drag.
drag_moves() {
    local x0=$X y0=$Y
    drag "$@"
    wait_until 20 moved_to $((x0 + $3)) $((y0 + $4)) ||
        fail "dragged by $3,$4 from $x0,$y0, the window went to $X,$Y"
}

wait_journal() {
    wait_until 20 grep -q -- "$2" "$1/libexec/adb-journal" ||
        fail "no adb run matching '$2'; journal: $(cat "$1/libexec/adb-journal" 2>/dev/null)"
}

end_program() {
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    wait_until 20 sh -c "! xdotool search --onlyvisible --name '^Vormix Oculus Quest\$' >/dev/null" ||
        fail "the window outlived its program"
}

wait_exit() {
    wait_until 20 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "the program did not end"
    status=0
    wait "$app_pid" || status=$?
    app_pid=
}

headset='run devices\nout=List of devices attached\\nS1\\tdevice\\n\\n\n'
stalled_install="$headset"'run -s S1 install\nout=Success\\n\nwait_for_file=release\n'
ring="204 204 204"

echo "--- no window manager, 96 dpi: the focus shows at each of its six stops, never unasked"
start_display 96 1920x1080
dir=$(make_folder plain "$stalled_install")
launch "$dir"
[ "$WIDTH" -eq 492 ] || fail "the window is $WIDTH px wide at 96 dpi"
# Once start-up's lines are in, the window holds still: the shot to compare every focus with.
settled() {
    shot start
    shot start-again
    [ "$(compare -metric AE "$work/start.png" "$work/start-again.png" null: 2>&1)" = 0 ]
}
wait_until 20 settled || fail "the window never held still"
declare -A box
for stop in uninstall log video pdf close install; do
    xdotool key Tab
    shot "focus-$stop"
    read -r left top width height < <(changed_box start "focus-$stop")
    [ "${width:-0}" -gt 0 ] || fail "no visible focus on $stop"
    box[$stop]="$left $top $width $height"
    edge=$(pixel "focus-$stop" "$left" $((top + height / 2)))
    near "$edge" "$ring" || fail "the focus on $stop is drawn in $edge, not in the window's grey"
    # Nor does the style add a frame of its own colour: the window has no blue anywhere.
    blue=$(convert "$work/focus-$stop.png" -crop "${width}x${height}+$left+$top" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),[0-9]*,\([0-9]*\).*/\1 \2/p' | awk '$2 > $1 + 40' | wc -l)
    [ "$blue" -eq 0 ] || fail "the focus on $stop has $blue pixels of a colour not the window's"
done
[ "$(printf '%s\n' "${box[@]}" | sort -u | wc -l)" -eq 6 ] || fail "two stops share a focus ring"
# Install had the focus from the start, but nobody tabbed to it: no ring there then.
read -r left top width height <<<"${box[install]}"
near "$(pixel start "$left" $((top + height / 2)))" "$ring" && fail "a ring on Install at start"
echo "focus rings at: ${box[*]}"

echo "--- Enter on the log does nothing; Enter on the PDF button opens the guide and runs no adb"
xdotool key Tab Tab Return
sleep 0.5
[ -e "$dir/opened" ] && fail "Enter on the log opened $(cat "$dir/opened")"
xdotool key Tab Tab Return
wait_until 20 test -s "$dir/opened" || fail "Enter on the PDF button opened nothing"
grep -q '\.pdf$' "$dir/opened" || fail "Enter on the PDF button opened $(cat "$dir/opened")"
grep -Eq 'install|uninstall' "$dir/libexec/adb-journal" && fail "adb ran: $(cat "$dir/libexec/adb-journal")"
close_pages
xdotool windowfocus --sync "$window"

echo "--- a tooltip names the video button"
read -r left top width height <<<"${box[video]}"
xdotool mousemove $((X + left + width / 2)) $((Y + top + height / 2)) sleep 0.2 mousemove_relative 1 1
tooltip() {
    for w in $(xdotool search --onlyvisible --class VormixOculusQuest); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE | grep -q TOOLTIP && tip=$w && return 0
    done
    return 1
}
wait_until 20 tooltip || fail "no tooltip over the video button"
eval "$(xdotool getwindowgeometry --shell "$tip" | sed 's/^/TIP_/')"
[ $((TIP_Y - (Y + top + height))) -lt 60 ] && [ "$TIP_Y" -gt $((Y + top - 60)) ] ||
    fail "the tooltip is at $TIP_X,$TIP_Y, far from the button at $((X + left)),$((Y + top))"

echo "--- a drag on the header moves the window"
drag_moves 100 60 120 70

echo "--- while an install runs the buttons look disabled, yet their labels read; Escape closes"
echo "    the window once the verdict is in"
read -r left top width height <<<"${box[install]}"
# The ring lies 4 px outside the button.
bx=$((left + 4)) by=$((top + 4)) bw=$((width - 8)) bh=$((height - 8))
xdotool mousemove $((X + bx + 10)) $((Y + by + bh / 2)) click 1
wait_journal "$dir" '	install	'
xdotool mousemove $((X + WIDTH / 2)) $((Y + 60))
shot busy
enabled_bg=$(pixel start $((bx + 8)) $((by + bh / 2)))
disabled_bg=$(pixel busy $((bx + 8)) $((by + bh / 2)))
# The style shades the amber; still a warm yellow.
awk '{ exit !($1 > 180 && $1 - $3 > 80) }' <<<"$enabled_bg" || fail "Install is $enabled_bg, not amber"
label_box="$((bx + bw / 2 - 30)) $((by + bh / 2 - 8)) 60 16"
enabled_text=$(best_contrast start $label_box "$enabled_bg")
disabled_text=$(best_contrast busy $label_box "$disabled_bg")
apart=$(contrast "$enabled_bg" "$disabled_bg")
echo "Install: enabled $enabled_bg, label $enabled_text:1; disabled $disabled_bg, label" \
    "$disabled_text:1; the two backgrounds $apart:1 apart"
at_least "$disabled_text" 4.5 || fail "a disabled label at $disabled_text:1"
at_least "$apart" 2 || fail "disabled looks like enabled ($apart:1)"
xdotool key Escape
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "Escape ended the program during the install"
xdotool search --onlyvisible --name '^Vormix Oculus Quest$' >/dev/null || fail "Escape hid the window"
touch "$dir/libexec/release"
wait_exit
[ "$status" -eq 0 ] || fail "the close after the verdict gave status $status"
header_1x=$work/header-1x.png
convert "$work/start.png" -crop 492x148+0+0 +repage "$header_1x"

echo "--- without a window manager a drag from the welcome text moves the window too"
dir=$(make_folder nowm "$headset")
launch "$dir"
drag_moves 60 200 -150 -90
echo "--- without a window manager a drag up past the screen's top leaves the window's top on it"
drag 60 200 0 $((-Y - 300))
top_on_screen() { locate; [ "$Y" -eq 0 ]; }
wait_until 20 top_on_screen || fail "dragged up past the top, the window's top is at $Y"
end_program

echo "--- openbox: a drag moves the window through the window manager"
start_display 96 1920x1080 openbox
dir=$(make_folder openbox "$stalled_install")
launch "$dir"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "not on top under openbox"
drag_moves 100 60 -200 80

echo "--- openbox: a drag on the status line moves the window too"
read -r left top width height <<<"${box[install]}"
# The status line lies right under the buttons' row, across the window's middle.
drag_moves $((WIDTH / 2)) $((top + height + 22)) 90 50

echo "--- openbox: a help page comes up in front of the window, which is on top again when used"
read -r left top width height <<<"${box[pdf]}"
xdotool mousemove $((X + left + width / 2)) $((Y + top + height / 2)) click 1
page=
find_page() { page=$(xdotool search --onlyvisible --classname helppage | head -n1); [ -n "$page" ]; }
wait_until 20 find_page || fail "the help page did not appear"
# stacking WINDOW: its place in the window manager's stack, counted from the bottom.
stacking() {
    local place=0 id
    for id in $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'); do
        place=$((place + 1))
        [ $((id)) -eq "$1" ] && echo "$place"
    done
}
page_above() { [ "$(stacking "$page")" -gt "$(stacking "$window")" ]; }
wait_until 20 page_above || fail "the help page is behind the window"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && fail "still on top over the page"
page_active() { [ "$(xdotool getactivewindow)" = "$page" ]; }
wait_until 20 page_active || fail "the help page did not get the focus"
xdotool mousemove $((X + 100)) $((Y + 60)) click 1
back_on_top() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE; }
wait_until 20 back_on_top || fail "not on top again after the user came back"

echo "--- openbox: the window manager cannot resize the window (Alt and a right-button drag)"
size_before="${WIDTH}x$HEIGHT"
xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 40)) keydown alt mousedown 3
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((X + WIDTH - 40 + 20 * step)) $((Y + HEIGHT - 40 + 15 * step))
    sleep 0.05
done
xdotool mouseup 3 keyup alt
sleep 0.5
locate
echo "size before $size_before, after the resize drag ${WIDTH}x$HEIGHT"
[ "${WIDTH}x$HEIGHT" = "$size_before" ] || fail "openbox resized the window to ${WIDTH}x$HEIGHT"

echo "--- openbox: a drag up past the screen's top leaves the window's top on the screen"
drag 100 60 0 $((-Y - 300))
wait_until 20 top_on_screen || fail "dragged up past the top, the window's top is at $Y"
drag_moves 100 60 0 200

echo "--- openbox: the window manager's close waits for the install's verdict, then closes"
read -r left top width height <<<"${box[install]}"
xdotool mousemove $((X + left + 14)) $((Y + top + height / 2)) click 1
wait_journal "$dir" '	install	'
xdotool windowfocus --sync "$window" key alt+F4
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the window manager's close ended the program mid-install"
xdotool search --onlyvisible --name '^Vormix Oculus Quest$' >/dev/null || fail "the close hid the window"
touch "$dir/libexec/release"
wait_exit
[ "$status" -eq 0 ] || fail "the close after the verdict gave status $status"

echo "--- openbox: a click answers at once while adb hangs: the progress row shows what it waits for"
hanging='run devices\ntimes=1\nout=List of devices attached\\n\\n\nrun devices\nwait_for_file=release\n'
dir=$(make_folder hanging "$hanging")
launch "$dir"
wait_journal "$dir" 'devices'
shot idle
read -r left top width height <<<"${box[install]}"
row_top=$((top + height + 38))
started=$(date +%s%N)
xdotool mousemove $((X + left + 14)) $((Y + top + height / 2)) click 1
row_shown() {
    shot waiting
    read -r _ changed_top _ changed_height < <(changed_box idle waiting)
    [ -n "$changed_top" ] && [ $((changed_top + changed_height)) -gt "$row_top" ]
}
wait_until 20 row_shown || fail "no progress row while the click's adb hangs"
echo "the row showed $(((($(date +%s%N) - started) / 1000000))) ms after the click (a shot takes 300 ms)"
touch "$dir/libexec/release"
end_program

echo "--- 192 dpi: twice the pixels, the same window, a header as sharp as the screen"
start_display 192 3840x2160
dir=$(make_folder hidpi "$headset")
launch "$dir"
[ "$WIDTH" -eq 984 ] || fail "the window is $WIDTH px wide at 192 dpi"
shot hidpi
convert "$work/hidpi.png" -crop 984x296+0+0 +repage "$work/header-2x.png"
# The 1x header as a screen would blow it up: blocky, or smoothed.
convert "$header_1x" -filter point -resize 200% "$work/header-blocky.png"
convert "$header_1x" -filter triangle -resize 200% "$work/header-smooth.png"
# Edges: the mean squared step between neighbouring pixels, which smoothing flattens.
edges() {
    convert "$1" -colorspace gray \( +clone -roll +1+0 \) -compose difference -composite \
        -crop 980x296+2+0 +repage -evaluate pow 2 -format '%[fx:mean]' info:
}
# Fine detail: what is lost when each 2x2 block is made one colour; a blocky picture has none.
detail() {
    convert "$1" -colorspace gray \( +clone -filter box -resize 50% -filter point -resize 200% \) \
        -compose difference -composite -format '%[fx:mean]' info:
}
for picture in header-2x header-blocky header-smooth; do
    echo "$picture: edges $(edges "$work/$picture.png"), detail $(detail "$work/$picture.png")"
done
at_least "$(edges "$work/header-2x.png")" "$(awk -v e="$(edges "$work/header-smooth.png")" 'BEGIN { print 2 * e }')" ||
    fail "the header's edges are as soft as the 1x header's smoothed"
at_least "$(detail "$work/header-2x.png")" 0.002 || fail "the header is as blocky as the 1x header blown up"
end_program

echo "--- 192 dpi with the scaling turned off by the user: that setting wins"
launch "$dir" QT_ENABLE_HIGHDPI_SCALING=0
[ "$WIDTH" -eq 492 ] || fail "with the scaling off the window is $WIDTH px wide"

# bands NAME TEST: the runs of rows of a shot that hold a pixel passing the awk TEST on r, g, b,
# one "TOP BOTTOM" a line, from the top.
bands() {
    convert "$work/$1.png" -depth 8 txt:- |
        sed -n 's/^\([0-9]*\),\([0-9]*\): (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\2 \3 \4 \5/p' |
        awk "{ r = \$2; g = \$3; b = \$4 } $2 { print \$1 }" | sort -nu |
        awk 'NR == 1 { top = $1 } NR > 1 && $1 != last + 1 { print top, last; top = $1 }
             { last = $1 } END { if (NR) print top, last }'
}
# The error colour: an orange, far from the amber of the buttons and the header.
orange='r > 200 && r - g > 90 && g > b'
# best_contrast_where NAME LEFT TOP WIDTH HEIGHT "R G B" TEST: best_contrast of the pixels that
# pass the awk TEST alone.
best_contrast_where() {
    convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage -depth 8 txt:- |
        sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk -v bg="$6" "$luminance"' BEGIN { split(bg, c, " "); b = lum(c[1], c[2], c[3]) }
            { r = $1; g = $2; b2 = $3 } '"$(sed 's/\bb\b/b2/g' <<<"$7")"' {
              x = ratio(lum($1, $2, $3), b); if (x > best) best = x } END { print best + 0 }'
}

# Error lines in the log: the start-up's, and one more for each Install click without a package.
error_lines_folder() {
    local dir
    dir=$(make_folder "$1" "$headset")
    rm "$dir/Resources/VormixVRViewer.apk"
    echo "$dir"
}
# error_lines_shown NAME COUNT: presses Install once more and takes shot NAME; true once it shows
# COUNT orange bands (the status bullet and the log's error lines). Presses during the start-up's
# look-up for the headset count as one, so the presses go on until the lines are there.
error_lines_shown() {
    xdotool windowfocus --sync "$window" key space
    shot "$1"
    mapfile -t lines < <(bands "$1" "$orange")
    [ "${#lines[@]}" -ge "$2" ]
}

# fits: the window lies inside the work area that the window manager leaves free.
fits() {
    # One area for each desktop; the first is the current one.
    read -r ax ay aw ah _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
    [ "$X" -ge "$ax" ] && [ "$Y" -ge "$ay" ] && [ $((X + WIDTH)) -le $((ax + aw)) ] &&
        [ $((Y + HEIGHT)) -le $((ay + ah)) ] ||
        fail "the window at ${WIDTH}x$HEIGHT+$X+$Y is not inside the work area ${aw}x$ah+$ax+$ay"
}

# legibility: in the shot of a window with error lines, an error line, the status line and the
# scroll bar against their backgrounds.
legibility() {
    shot legible
    mapfile -t lines < <(bands legible "$orange")
    [ "${#lines[@]}" -ge 3 ] || fail "no status bullet and error lines in the shot: ${lines[*]}"
    read -r top bottom <<<"${lines[-1]}"
    # Right of the line's words, left of the scroll bar: the log's own background.
    log_bg=$(pixel legible $((WIDTH - 40)) $(((top + bottom) / 2)))
    error_ratio=$(best_contrast_where legible 0 "$top" $((WIDTH - 20)) $((bottom - top + 1)) \
        "$log_bg" "$orange")
    # The status line is the one with the bullet, above the log.
    read -r top bottom <<<"${lines[0]}"
    status_bg=$(pixel legible 4 $(((top + bottom) / 2)))
    status_ratio=$(best_contrast_where legible 0 $((top - 4)) "$WIDTH" $((bottom - top + 9)) \
        "$status_bg" "!($orange)")
    echo "error line: $error_ratio:1 on $log_bg; status line: $status_ratio:1 on $status_bg"
    at_least "$error_ratio" 4.5 || fail "an error line at $error_ratio:1"
    at_least "$status_ratio" 4.5 || fail "the status line at $status_ratio:1"
    # The scroll bar: a dark track as the window's dark parts, a muted handle that shows.
    read -r top bottom <<<"${lines[-1]}"
    handle=$(convert "$work/legible.png" -crop "1x$((bottom - top + 1))+$((WIDTH - 7))+$top" +repage \
        -depth 8 txt:- | sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        sort | uniq -c | sort -rn | awk 'NR == 1 { print $2, $3, $4 }')
    track=$(pixel legible $((WIDTH - 2)) "$top")
    echo "scroll bar: handle $handle on a track of $track"
    awk '{ exit !($1 < 60 && $2 < 60 && $3 < 60) }' <<<"$track" || fail "the scroll bar's track is $track"
    awk '{ exit !($1 >= 90 && $1 <= 160 && $1 == $2 && $2 == $3) }' <<<"$handle" ||
        fail "the scroll bar's handle is $handle, not a muted grey"
    at_least "$(contrast "$handle" "$track")" 3 || fail "the handle $handle does not stand out from $track"
}

echo "--- every scale with openbox: quarter steps of the dpi, each window inside its screen; at 96"
echo "    dpi an error line, the status line and the scroll bar read against their backgrounds"
for screen in "96 1366x768 492" "144 1920x1080 738" "120 2560x1440 615" "192 3840x2160 984"; do
    read -r dpi size expected <<<"$screen"
    start_display "$dpi" "$size" openbox
    dir=$(error_lines_folder "scale-$dpi")
    launch "$dir"
    echo "$size at $dpi dpi: ${WIDTH}x$HEIGHT at $X,$Y"
    [ "$WIDTH" -eq "$expected" ] || fail "the window is $WIDTH px wide at $dpi dpi, not $expected"
    fits
    if [ "$dpi" -eq 96 ]; then
        # Enough lines that the log scrolls: its scroll bar's handle beside the last one.
        overflowing() {
            error_lines_shown legible 4 || return 1
            read -r top bottom <<<"${lines[-1]}"
            ! near "$(pixel legible $((WIDTH - 7)) $(((top + bottom) / 2)))" "45 45 45"
        }
        wait_until 30 overflowing || fail "no scrolling log of error lines: ${lines[*]}"
        legibility
    fi
    end_program
done

echo "--- a screen lower than the window: the log gives up lines, three whole ones at least stay"
start_display 144 1280x800 openbox
dir=$(error_lines_folder low)
launch "$dir"
locate
echo "1280x800 at 144 dpi: ${WIDTH}x$HEIGHT at $X,$Y"
[ "$WIDTH" -eq 738 ] || fail "the window is $WIDTH px wide, not at the dpi's own 1.5"
fits
# The status bullet, then three whole error lines once enough presses have written theirs.
wait_until 30 error_lines_shown low 4 ||
    fail "the low window shows $((${#lines[@]} - 1)) error lines: ${lines[*]}"
end_program

echo "--- screens too low for the window even at its fewest lines: a quarter step less"
for size in 1366x768 1280x720; do
    start_display 144 "$size" openbox
    launch "$(make_folder "lower-$size" "$headset")"
    echo "$size at 144 dpi: ${WIDTH}x$HEIGHT at $X,$Y"
    [ "$WIDTH" -eq 615 ] || fail "the window is $WIDTH px wide, not at 1.25"
    fits
    end_program
done

echo "--- two X screens of other sizes at 192 dpi: the window takes the scale of the one it opens"
echo "    on, 2 on the large one, 1 with the words of 96 dpi on the one too low for more"
stop_display
xdisplay_start --dpi 192 --screen 3840x2160 --screen 640x480 || fail "no X display"
display=$DISPLAY
dir=$(make_folder two-screens "$headset")
launch "$dir"
echo "3840x2160 beside 640x480 at 192 dpi: ${WIDTH}x$HEIGHT"
[ "$WIDTH" -eq 984 ] || fail "on the large screen the window is $WIDTH px wide, not at 2"
end_program
export DISPLAY=$display.1
launch "$dir"
echo "640x480 beside 3840x2160 at 192 dpi: ${WIDTH}x$HEIGHT"
[ "$WIDTH" -eq 492 ] || fail "on the small screen the window is $WIDTH px wide, not at 1"
# The header and the welcome words as at 96 dpi, pixel for pixel: no text at another size.
shot small-screen
differing=$(compare -metric AE "$work/start.png[492x250+0+0]" "$work/small-screen.png[492x250+0+0]" \
    null: 2>&1 || true)
echo "the top 250 rows against the 96 dpi window's: $differing pixels differ"
[ "$differing" = 0 ] || fail "the window on the small screen differs from the 96 dpi one in $differing pixels"
end_program
export DISPLAY=$display

# amber_box NAME LEFT TOP WIDTH HEIGHT: "LEFT TOP WIDTH HEIGHT" of the amber pixels in that part of
# a shot, in the shot's coordinates.
amber_box() {
    convert "$work/$1.png" -crop "$4x$5+$2+$3" +repage -fuzz 12% -fill white -opaque "rgb(226,182,57)" \
        -fill black +opaque white -format '%@' info: | sed 's/[x+]/ /g' |
        awk -v l="$2" -v t="$3" '{print $3 + l, $4 + t, $1, $2}'
}

# removal_question DPI SCREEN [openbox]: Uninstall's question covers the window, reads well, and is
# answered with the keys alone: Escape cancels and nothing is deleted; Tab and Space remove. Its
# buttons are found in the shot; the window's layout at 192 dpi is the one at 96 with every
# length doubled, so the focus rings' boxes of the first part, doubled, place the Install button.
removal_question() {
    local dpi=$1 s=$(($1 / 96)) where=${3:-"no window manager"}
    local q="question-$dpi${3:+-$3}"
    echo "--- $dpi dpi, $where: the question before Uninstall is on top, legible, and works with keys alone"
    start_display "$dpi" "$2" ${3:+openbox}
    local dir
    dir=$(make_folder "$q" "$headset"'run -s S1 shell pm list packages\nout=package:com.Vormix.VormixViewer\\n\nrun -s S1 shell echo\\s$EXTERNAL_STORAGE\nout=/sdcard\\n\n')
    launch "$dir"
    [ "$WIDTH" -eq $((492 * s)) ] || fail "the window is $WIDTH px wide at $dpi dpi"
    wait_until 20 settled || fail "the window never held still"
    cp "$work/start.png" "$work/$q-start.png"
    read -r left top width height <<<"${box[install]}"
    local install_x=$(((left + 12) * s)) install_y=$(((top + height / 2) * s))
    xdotool key Tab space
    wait_journal "$dir" 'pm list packages'
    covered() { shot "$q"; ! near "$(pixel "$q" $install_x $install_y)" "$(pixel "$q-start" $install_x $install_y)"; }
    wait_until 20 covered || fail "no question came over the Install button"
    # The panel's amber frame runs along the window's edge.
    near "$(pixel "$q" 0 $((HEIGHT / 2)))" "226 182 57" ||
        fail "the question's edge is $(pixel "$q" 0 $((HEIGHT / 2))), not the window's amber"
    grep -Eq '	rm	|	uninstall	' "$dir/libexec/adb-journal" && fail "deleted before the answer"
    # The two buttons: the amber inside the frame.
    read -r bl bt bw bh < <(amber_box "$q" $((8 * s)) $((8 * s)) $((WIDTH - 16 * s)) $((HEIGHT - 16 * s)))
    [ "${bw:-0}" -gt $((100 * s)) ] || fail "no buttons on the question"
    echo "question: its buttons at ${bw}x$bh+$bl+$bt"
    local bg="45 45 45" text
    text=$(best_contrast "$q" $((10 * s)) $((10 * s)) $((WIDTH - 20 * s)) $((bt - 20 * s)) "$bg")
    local cancel_bg remove_bg cancel_label remove_label
    cancel_bg=$(pixel "$q" $((bl + 6 * s)) $((bt + bh / 2)))
    remove_bg=$(pixel "$q" $((bl + bw - 6 * s)) $((bt + bh / 2)))
    cancel_label=$(best_contrast "$q" $((bl + 6 * s)) $((bt + 6 * s)) $((bw / 2 - 12 * s)) $((bh - 12 * s)) "$cancel_bg")
    remove_label=$(best_contrast "$q" $((bl + bw / 2 + 6 * s)) $((bt + 6 * s)) $((bw / 2 - 12 * s)) $((bh - 12 * s)) "$remove_bg")
    echo "question: text $text:1 on $bg; Cancel $cancel_label:1 on $cancel_bg; Remove $remove_label:1 on $remove_bg"
    for c in "$text" "$cancel_label" "$remove_label"; do
        at_least "$c" 4.5 || fail "a label of the question at $c:1"
    done
    # ringed NAME X: the focus ring's grey just outside the buttons, at this side.
    ringed() {
        local x
        for x in $(seq "$2" $(($2 + 5 * s))); do near "$(pixel "$1" "$x" $((bt + bh / 2)))" "$ring" && return 0; done
        return 1
    }
    ringed "$q" $((bl - 6 * s)) || fail "no ring on Cancel when the question opened"
    ringed "$q" $((bl + bw + s)) && fail "a ring on Remove before Tab"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 4 * s)) key Tab
    shot "$q-tab"
    ringed "$q-tab" $((bl + bw + s)) || fail "Tab moved no ring to Remove"
    ringed "$q-tab" $((bl - 6 * s)) && fail "the ring stayed on Cancel after Tab"
    # Each answer lighter under the pointer, its label still legible.
    local side bx away on label
    for side in cancel remove; do
        [ "$side" = cancel ] && bx=$((bl + 6 * s)) || bx=$((bl + bw - 6 * s))
        away=$(pixel "$q-tab" "$bx" $((bt + bh / 2)))
        xdotool mousemove $((X + bx)) $((Y + bt + bh / 2))
        shot "$q-on-$side"
        on=$(pixel "$q-on-$side" "$bx" $((bt + bh / 2)))
        [ "$side" = cancel ] && bx=$((bl + 6 * s)) || bx=$((bl + bw / 2 + 6 * s))
        label=$(best_contrast "$q-on-$side" "$bx" $((bt + 6 * s)) $((bw / 2 - 12 * s)) $((bh - 12 * s)) "$on")
        echo "question: $side $away, under the pointer $on ($(contrast "$away" "$on"):1 apart), label $label:1"
        at_least "$(contrast "$away" "$on")" 1.2 || fail "no visible hover on $side: $away, then $on"
        at_least "$label" 4.5 || fail "the label of $side at $label:1 under the pointer"
    done
    # Off every button again, so that no hover changes the pixels compared below.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 4 * s))
    # A second Escape straight after the one that cancels is the question's too.
    xdotool key Escape Escape
    uncovered() { shot "$q-answered"; near "$(pixel "$q-answered" $install_x $install_y)" "$(pixel "$q-start" $install_x $install_y)"; }
    wait_until 20 uncovered || fail "Escape left the question up"
    sleep 0.5
    grep -Eq '	rm	|	uninstall	' "$dir/libexec/adb-journal" && fail "Escape deleted: $(cat "$dir/libexec/adb-journal")"
    kill -0 "$app_pid" 2>/dev/null || fail "Escape, Escape on the question ended the program"
    # Left from Cancel stays on the question: Space then answers Cancel, not the Close button.
    xdotool key space
    wait_until 20 covered || fail "no question the second time"
    xdotool key Left Left Up space
    wait_until 20 uncovered || fail "Left, Left, Up, Space left the question up"
    sleep 0.5
    kill -0 "$app_pid" 2>/dev/null || fail "Left, Space on the question ended the program"
    grep -Eq '	rm	|	uninstall	' "$dir/libexec/adb-journal" && fail "Left, Space deleted"
    # Again from Uninstall, which has the focus back, and this time Remove.
    xdotool key space
    wait_until 20 covered || fail "no question the third time"
    xdotool key Tab space
    wait_journal "$dir" '	uninstall	com.Vormix.VormixViewer'
    grep -q '	rm	-r	/sdcard/UE4Game/VormixVRViewer' "$dir/libexec/adb-journal" ||
        fail "Remove ran no clean-up: $(cat "$dir/libexec/adb-journal")"
    [ -n "${3:-}" ] && { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || fail "not on top under openbox"; }
    end_program
}
# popup TYPE: the program's visible window of that _NET_WM_WINDOW_TYPE (TOOLTIP, POPUP_MENU), its
# geometry in POP_X POP_Y POP_WIDTH POP_HEIGHT.
popup() {
    local w
    for w in $(xdotool search --onlyvisible --class VormixOculusQuest 2>/dev/null); do
        if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1"; then
            eval "$(xdotool getwindowgeometry --shell "$w" | sed 's/^/POP_/')"
            return 0
        fi
    done
    return 1
}
no_popup() { ! popup "$1"; }
# popup_shot NAME: the popup found last, as it is on the screen now, in $work/NAME.png.
popup_shot() {
    sleep 0.3
    import -window root "$work/full.png"
    convert "$work/full.png" -crop "${POP_WIDTH}x${POP_HEIGHT}+$POP_X+$POP_Y" +repage "$work/$1.png"
}
# commonest NAME: the colour most pixels of a shot have: its background.
commonest() {
    convert "$work/$1.png" -depth 8 txt:- | sed -n 's/^[0-9]*,[0-9]*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        sort | uniq -c | sort -rn | awk 'NR == 1 { print $2, $3, $4 }'
}
# The success colour: a green, far from the grey of other lines and the orange of errors.
green='g > 150 && g - r > 50 && g - b > 40'

# menu_legible NAME: in the shot of the log's menu, with its highlight on the middle entry (Select
# All), the disabled entry above it (Copy), the entry below it (Copy report) and the highlighted
# one each read against their backgrounds.
menu_legible() {
    local bg amber hl ht hw hh above below inside
    bg=$(commonest "$1")
    read -r hl ht hw hh < <(amber_box "$1" 0 0 "$POP_WIDTH" "$POP_HEIGHT")
    [ "${hw:-0}" -gt $((POP_WIDTH / 2)) ] || fail "no highlighted entry in the menu ($hw px of amber)"
    amber=$(pixel "$1" $((hl + 2)) $((ht + hh / 2)))
    above=$(best_contrast "$1" 2 2 $((POP_WIDTH - 4)) $((ht - 4)) "$bg")
    below=$(best_contrast "$1" 2 $((ht + hh + 2)) $((POP_WIDTH - 4)) $((POP_HEIGHT - ht - hh - 4)) "$bg")
    inside=$(best_contrast "$1" "$hl" "$ht" "$hw" "$hh" "$amber")
    echo "menu on $bg: disabled Copy $above:1, Copy report $below:1; Select All $inside:1 on $amber;" \
        "the highlight $(contrast "$amber" "$bg"):1 against the menu"
    at_least "$above" 4.5 || fail "the menu's disabled entry at $above:1"
    at_least "$below" 4.5 || fail "the menu's entry at $below:1"
    at_least "$inside" 4.5 || fail "the highlighted entry at $inside:1"
    near "$bg" "0 0 0" && fail "the menu is black"
    at_least "$(contrast "$amber" "$bg")" 3 || fail "the highlight does not show"
}

# log_surfaces DPI SCREEN [openbox]: the log's menu from the keys and the mouse, its success lines,
# its tooltip, and the hover on the buttons, measured at that scale. The window's layout at
# 192 dpi is the one at 96 with every length doubled, so the focus rings' boxes of the first
# part place the log and the buttons.
log_surfaces() {
    local dpi=$1 s=$(($1 / 96))
    echo "--- $dpi dpi${3:+ with openbox}: the log's menu opens at the log with Shift+F10, the Menu key"
    echo "    and the mouse, reads well and shows its highlight; success lines, the tooltip and the"
    echo "    buttons' hover read well"
    start_display "$dpi" "$2" ${3:+openbox}
    local dir
    dir=$(make_folder "surfaces-$dpi" "$headset")
    launch "$dir"
    read -r lx ly lw lh <<<"${box[log]}"
    lx=$((lx * s)) ly=$((ly * s)) lw=$((lw * s)) lh=$((lh * s))
    # Installs until the log shows a success line (of two rows) or two; the text cursor stays at
    # the log's start, in its top left corner or scrolled out of sight.
    success_lines_shown() {
        xdotool windowfocus --sync "$window" key space
        shot success
        mapfile -t lines < <(bands success "$green" | awk -v top="$ly" '$1 >= top')
        [ "${#lines[@]}" -ge 2 ]
    }
    wait_until 60 success_lines_shown || fail "no success lines in the log: ${lines[*]}"
    read -r top bottom <<<"${lines[-1]}"
    local log_bg success_ratio
    log_bg=$(pixel success $((lx + lw - 30 * s)) $(((top + bottom) / 2)))
    success_ratio=$(best_contrast_where success "$lx" "$top" "$lw" $((bottom - top + 1)) "$log_bg" "$green")
    echo "success line: $success_ratio:1 on $log_bg"
    at_least "$success_ratio" 4.5 || fail "a success line at $success_ratio:1"

    # Install has the focus; two steps on, the log.
    xdotool key Tab Tab shift+F10
    wait_until 20 popup POPUP_MENU || fail "Shift+F10 on the log opened no menu"
    echo "Shift+F10: the menu at $POP_X,$POP_Y, the log at $((X + lx)),$((Y + ly))"
    # Inside the log's top left corner, where the text cursor is or above which it scrolled away.
    [ $((POP_X - X - lx)) -ge $((-6 * s)) ] && [ $((POP_X - X - lx)) -le $((40 * s)) ] &&
        [ $((POP_Y - Y - ly)) -ge $((-6 * s)) ] && [ $((POP_Y - Y - ly)) -le $((40 * s)) ] ||
        fail "Shift+F10 opened the menu at $POP_X,$POP_Y, away from the log at $((X + lx)),$((Y + ly))"
    popup_shot "menu-keys-$dpi"
    menu_legible "menu-keys-$dpi"
    xdotool key Escape
    wait_until 20 no_popup POPUP_MENU || fail "Escape left the menu open"

    xdotool key Menu
    wait_until 20 popup POPUP_MENU || fail "the Menu key on the log opened no menu"
    echo "Menu key: the menu at $POP_X,$POP_Y"
    [ $((POP_X - X - lx)) -ge $((-6 * s)) ] && [ $((POP_X - X - lx)) -le $((40 * s)) ] &&
        [ $((POP_Y - Y - ly)) -ge $((-6 * s)) ] && [ $((POP_Y - Y - ly)) -le $((40 * s)) ] ||
        fail "the Menu key opened the menu at $POP_X,$POP_Y, away from the log at $((X + lx)),$((Y + ly))"
    xdotool key Escape
    wait_until 20 no_popup POPUP_MENU || fail "Escape left the menu open"

    # The mouse: the menu at the pointer, its entries lit as the pointer passes.
    local mx=$((X + lx + lw / 3)) my=$((Y + ly + lh / 3))
    xdotool mousemove "$mx" "$my" click 3
    wait_until 20 popup POPUP_MENU || fail "a right click on the log opened no menu"
    [ $((POP_X - mx)) -ge -2 ] && [ $((POP_X - mx)) -le 2 ] && [ $((POP_Y - my)) -ge -2 ] &&
        [ $((POP_Y - my)) -le 2 ] || fail "the menu at $POP_X,$POP_Y, the click at $mx,$my"
    popup_shot "menu-mouse-$dpi"
    read -r _ _ hw _ < <(amber_box "menu-mouse-$dpi" 0 0 "$POP_WIDTH" "$POP_HEIGHT" 2>/dev/null)
    [ "${hw:-0}" -eq 0 ] || fail "an entry is lit before the pointer is on it"
    xdotool mousemove $((POP_X + POP_WIDTH / 2)) $((POP_Y + POP_HEIGHT - 10 * s)) sleep 0.2 \
        mousemove_relative 1 0
    lit() {
        popup_shot "menu-hover-$dpi"
        read -r _ ht hw _ < <(amber_box "menu-hover-$dpi" 0 0 "$POP_WIDTH" "$POP_HEIGHT")
        [ "${hw:-0}" -gt $((POP_WIDTH / 2)) ] && [ "$ht" -gt $((POP_HEIGHT / 2)) ]
    }
    wait_until 20 lit || fail "the entry under the pointer is not lit"
    xdotool key Escape
    wait_until 20 no_popup POPUP_MENU || fail "Escape left the menu open"

    # The log's tooltip.
    xdotool mousemove $((mx + 5)) "$my" sleep 0.2 mousemove_relative 1 1
    wait_until 20 popup TOOLTIP || fail "no tooltip over the log"
    popup_shot "tooltip-$dpi"
    local tip_bg tip_text
    tip_bg=$(commonest "tooltip-$dpi")
    tip_text=$(best_contrast "tooltip-$dpi" 2 2 $((POP_WIDTH - 4)) $((POP_HEIGHT - 4)) "$tip_bg")
    echo "tooltip: $tip_text:1 on $tip_bg"
    at_least "$tip_text" 4.5 || fail "the tooltip at $tip_text:1"

    # Each kind of button, with the pointer away and on it: the lighter ground shows, the label reads.
    local name bx by bw bh away on label
    for name in install close video; do
        read -r bx by bw bh <<<"${box[$name]}"
        bx=$(((bx + 4) * s)) by=$(((by + 4) * s)) bw=$(((bw - 8) * s)) bh=$(((bh - 8) * s))
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 10 * s))
        wait_until 20 no_popup TOOLTIP || fail "a tooltip stayed up"
        shot "away-$name-$dpi"
        xdotool mousemove $((X + bx + bw / 2)) $((Y + by + bh / 2))
        shot "on-$name-$dpi"
        away=$(pixel "away-$name-$dpi" $((bx + 3 * s)) $((by + bh / 2)))
        on=$(pixel "on-$name-$dpi" $((bx + 3 * s)) $((by + bh / 2)))
        echo "$name: $away, under the pointer $on ($(contrast "$away" "$on"):1 apart)"
        at_least "$(contrast "$away" "$on")" 1.2 || fail "no visible hover on $name: $away, then $on"
        if [ "$name" != video ]; then
            label=$(best_contrast "on-$name-$dpi" $((bx + bw / 2 - 22 * s)) $((by + bh / 2 - 7 * s)) \
                $((44 * s)) $((14 * s)) "$on")
            echo "$name: its label $label:1 under the pointer"
            at_least "$label" 4.5 || fail "the label of $name at $label:1 under the pointer"
        fi
    done
    end_program
}
log_surfaces 96 1920x1080
log_surfaces 192 3840x2160 openbox

removal_question 96 1920x1080
removal_question 96 1920x1080 openbox
removal_question 192 3840x2160 openbox

echo "PASS"
