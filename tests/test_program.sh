#!/usr/bin/env bash
# The delivered program as a user starts it: its own process, a real X display, real clicks.
# Usage: test_program.sh PROGRAM FAKE_ADB
set -euo pipefail
. "$(dirname "$0")/../tools/xdisplay.sh"

program=$1
fake_adb=$2
work=$(mktemp -d)
app_pid=

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    xdisplay_stop
    # Release any fake adb still waiting, so that nothing outlives the test.
    for dir in "$work"/*/libexec; do [ -d "$dir" ] && touch "$dir/release"; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    # A failure to reach the display says more with the X server's own state beside it.
    xdisplay_state
    exit 1
}

mkdir "$work/fb"
xdisplay_start --screen 1024x768 --fbdir "$work/fb" || fail "no X display"
unset QT_QPA_PLATFORM

# make_folder NAME PLAN: a delivered folder with the fake adb and a package beside the program.
make_folder() {
    local dir="$work/$1"
    mkdir -p "$dir/bin" "$dir/libexec" "$dir/Resources"
    cp "$program" "$dir/bin/VormixOculusQuest"
    cp "$fake_adb" "$dir/libexec/adb"
    echo "package" >"$dir/Resources/VormixVRViewer.apk"
    printf '%b' "$2" >"$dir/libexec/adb-plan"
    echo "$dir"
}

# launch DIR: starts the program from another working directory and waits for its window.
launch() {
    # A runtime folder of its own: the one-copy lock of a program in another test must not
    # send this one away.
    mkdir -p -m 700 "$1/runtime"
    (cd / && XDG_RUNTIME_DIR="$1/runtime" exec "$1/bin/VormixOculusQuest") >"$1/program.log" 2>&1 &
    app_pid=$!
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' 2>/dev/null | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "the window did not appear: $(cat "$1/program.log")"
    xdotool windowfocus --sync "$window"
}

# wait_exit: waits up to 20 s for the program and sets status to its exit status.
wait_exit() {
    for _ in $(seq 200); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the program did not end"
    status=0
    wait "$app_pid" || status=$?
    app_pid=
}

# wait_journal DIR PATTERN: waits up to 20 s for an adb run matching PATTERN.
wait_journal() {
    for _ in $(seq 200); do
        grep -q -- "$2" "$1/libexec/adb-journal" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "no adb run matching '$2'; journal: $(cat "$1/libexec/adb-journal" 2>/dev/null)"
}

# run_pid DIR PATTERN: the process id of the last adb run matching PATTERN (the pids file keeps
# the journal's order).
run_pid() {
    local line
    line=$(grep -n -- "$2" "$1/libexec/adb-journal" | tail -n1 | cut -d: -f1)
    sed -n "${line}p" "$1/libexec/adb-pids"
}

# amber FILE: how many pixels of the amber that fills a progress bar's share.
amber() {
    convert "$1" -alpha off -fill black +opaque '#e2b639' -fill white -opaque '#e2b639' \
        -colorspace gray -format '%[fx:int(mean*w*h)]' info:
}

# alive PID: the process runs; a zombie that nobody has reaped yet has ended.
alive() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# no_adb_left DIR WHAT: fails if an adb that the program in DIR started still runs after 5 s.
no_adb_left() {
    local pid
    while read -r pid; do
        for _ in $(seq 50); do alive "$pid" || break; sleep 0.1; done
        alive "$pid" && fail "adb $(tr '\0' ' ' <"/proc/$pid/cmdline") outlived the program ($2)"
    done <"$1/libexec/adb-pids"
    return 0
}

click_close() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # Close sits at the right end of the footer, inside its 10-pixel margins.
    xdotool mousemove --window "$window" $((WIDTH - 10 - 37)) $((HEIGHT - 10 - 15)) click 1
}

headset='run devices\nout=List of devices attached\\nS1\\tdevice\\n\\n\n'

echo "--- launched from elsewhere, it finds adb and the package beside it; Close ends it with 0"
dir=$(make_folder found "$headset"'run -s S1 install\nout=Success\\n\n')
launch "$dir"
wait_journal "$dir" '^devices$'
state=$(xprop -id "$window" _NET_WM_STATE)
echo "$state" | grep -q _NET_WM_STATE_ABOVE || fail "not stay-on-top: $state"
hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
echo "$hints" | grep -Eq '= (0x)?[0-9a-f]+, (0x)?[0-9a-f]+, 0x0|= 2, 0, 0' || fail "has a frame: $hints"
xdotool key space
wait_journal "$dir" "^-s	S1	install	-r	$dir/Resources/VormixVRViewer.apk\$"
sleep 1
click_close
wait_exit
[ "$status" -eq 0 ] || fail "Close gave status $status"

echo "--- Close during an installation's wait ends at once with 0 and leaves adb running"
dir=$(make_folder waiting "$headset"'run -s S1 install\nwait_for_file=release\n')
launch "$dir"
xdotool key space
wait_journal "$dir" '	install	'
adb_pid=$(run_pid "$dir" '	install	')
click_close
wait_exit
[ "$status" -eq 0 ] || fail "Close during the wait gave status $status: $(cat "$dir/program.log")"
kill -0 "$adb_pid" 2>/dev/null || fail "the install run was stopped"
touch "$dir/libexec/release"

echo "--- a slow install shows a growing progress bar; after Close no adb of the program is left"
# The status tracker asks a server on this port: nothing listens there, so it runs the client.
for _ in $(seq 20); do
    ANDROID_ADB_SERVER_PORT=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$ANDROID_ADB_SERVER_PORT") 2>/dev/null || break
done
export ANDROID_ADB_SERVER_PORT
tracking='run version\nout=Android Debug Bridge version 1.0.41\\n\nrun track-devices\nout=000aS1\\tdevice\\n\nwait_for_file=release\n'
dir=$(make_folder progress "$headset$tracking"'run -s S1 install\nslow_read=1048576\nout=Performing Streamed Install\\nSuccess\\n\n')
head -c $((4 * 1024 * 1024)) /dev/urandom >"$dir/Resources/VormixVRViewer.apk"
launch "$dir"
wait_journal "$dir" '^track-devices$'
tracker_pid=$(run_pid "$dir" '^track-devices$')
xdotool key space
wait_journal "$dir" '	install	'
install_pid=$(run_pid "$dir" '	install	')
# While adb reads the package the bar's share grows: later screenshots hold more of its amber.
least= most=0
for i in $(seq 60); do
    kill -0 "$install_pid" 2>/dev/null || break
    import -window "$window" "$work/progress-$i.png"
    count=$(amber "$work/progress-$i.png")
    [ -z "$least" ] && least=$count
    [ "$count" -gt "$most" ] && most=$count && cp "$work/progress-$i.png" "$work/progress.png"
    sleep 0.2
done
[ -n "$least" ] && [ $((most - least)) -ge 100 ] ||
    fail "no growing progress bar in the screenshots (amber pixels from ${least:-none} to $most)"
echo "amber pixels of the bar: from $least to $most"
mkdir -p "${VORMIX_SHOTS:-$work}" && cp "$work/progress.png" "${VORMIX_SHOTS:-$work}/installing.png"
for _ in $(seq 200); do kill -0 "$install_pid" 2>/dev/null || break; sleep 0.1; done
click_close
wait_exit
[ "$status" -eq 0 ] || fail "Close gave status $status"
no_adb_left "$dir" "after Close"
[ -n "$tracker_pid" ] || fail "no tracking run"

echo "--- the tracker ends with the program also when the program is killed"
rm -f "$dir/libexec/adb-journal" "$dir/libexec/adb-pids" "$dir/libexec/adb-served"
launch "$dir"
wait_journal "$dir" '^track-devices$'
tracker_pid=$(run_pid "$dir" '^track-devices$')
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
for _ in $(seq 100); do alive "$tracker_pid" || break; sleep 0.1; done
alive "$tracker_pid" && fail "the tracking adb outlived a killed program"
unset ANDROID_ADB_SERVER_PORT

screen() { md5sum <"$work/fb/Xvfb_screen0"; }

echo "--- with an adb that hangs, the window is shown at once, repaints and takes a Close click at once"
dir=$(make_folder hanging 'run devices\nwait_for_file=release\n')
# launch fails unless the window appears within 10 s; adb's limit is 30 s.
launch "$dir"
wait_journal "$dir" '^devices$'
# Settled: the same pixels twice in a row while the start-up listing hangs.
before=$(screen)
for _ in $(seq 100); do
    sleep 0.2
    now=$(screen)
    [ "$now" = "$before" ] && break
    before=$now
done
# Install: the click waits for the listing, and both buttons grey out at once. The key is pressed
# again each second: on a loaded machine the first may come before the window has taken the focus,
# and further presses during the wait are one pending click.
repainted=
for try in $(seq 100); do
    [ $((try % 10)) -eq 1 ] && xdotool key space
    [ "$(screen)" != "$before" ] && repainted=1 && break
    sleep 0.1
done
[ -n "$repainted" ] || fail "the window did not repaint while adb hangs"
adb_pid=$(run_pid "$dir" '^devices$')
kill -0 "$adb_pid" 2>/dev/null || fail "the hanging adb ended early"
click_close
wait_exit
[ "$status" -eq 0 ] || fail "Close while adb hangs gave status $status: $(cat "$dir/program.log")"
# The start-up's listing is the program's own short run: it ends with the program.
no_adb_left "$dir" "Close"

for signal in TERM KILL; do
    echo "--- SIG$signal during a hung start-up leaves no adb of the program"
    dir=$(make_folder "hanging-$signal" 'run devices\nwait_for_file=release\n')
    launch "$dir"
    wait_journal "$dir" '^devices$'
    adb_pid=$(run_pid "$dir" '^devices$')
    alive "$adb_pid" || fail "the hanging adb ended early"
    kill -"$signal" "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    no_adb_left "$dir" "SIG$signal"
done

echo "--- Escape closes the window and the program ends with 0"
dir=$(make_folder escape "$headset")
launch "$dir"
xdotool key Escape
wait_exit
[ "$status" -eq 0 ] || fail "Escape gave status $status: $(cat "$dir/program.log")"

echo "PASS"
