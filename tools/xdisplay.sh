# shellcheck shell=bash
# An X display of the caller's own, for every script that shows the real window: the shell tests,
# the screenshots and the benchmark. Sourced, not run:
#
#   . tools/xdisplay.sh
#   xdisplay_start [--screen WxH]... [--dpi N] [--fbdir DIR] [--openbox]   sets DISPLAY
#                  (each --screen one X screen, the first the default one)
#   xdisplay_state                   the X server's (and openbox's) state, for beside a failure
#   xdisplay_stop                    ends what xdisplay_start started; call it from the EXIT trap
#
# xdisplay_start returns non-zero, with the state on standard error, when the display does not
# come up. The pids of what it started are in xdisplay_pid and xdisplay_wm_pid.

xdisplay_pid=
xdisplay_wm_pid=
xdisplay_dir=

xdisplay_stop() {
    if [ -n "$xdisplay_wm_pid" ]; then
        kill "$xdisplay_wm_pid" 2>/dev/null || true
        wait "$xdisplay_wm_pid" 2>/dev/null || true
    fi
    if [ -n "$xdisplay_pid" ]; then
        kill "$xdisplay_pid" 2>/dev/null || true
        wait "$xdisplay_pid" 2>/dev/null || true
    fi
    [ -n "$xdisplay_dir" ] && rm -rf "$xdisplay_dir"
    xdisplay_pid=''
    xdisplay_wm_pid=''
    xdisplay_dir=''
}

xdisplay_state() {
    if [ -z "$xdisplay_dir" ]; then
        echo "no X display was started" >&2
        return 0
    fi
    if [ -n "$xdisplay_pid" ] && kill -0 "$xdisplay_pid" 2>/dev/null; then
        echo "Xvfb ${DISPLAY:-} (pid $xdisplay_pid) is running" >&2
    else
        echo "Xvfb has ended" >&2
    fi
    tail -n 20 "$xdisplay_dir/xvfb.log" >&2 2>/dev/null || true
    if [ -n "$xdisplay_wm_pid" ]; then
        kill -0 "$xdisplay_wm_pid" 2>/dev/null && echo "openbox is running" >&2 ||
            echo "openbox has ended" >&2
        tail -n 20 "$xdisplay_dir/openbox.log" >&2 2>/dev/null || true
    fi
}

# _xdisplay_poll SECONDS COMMAND...: a generous limit, not a margin.
_xdisplay_poll() {
    local deadline=$(($(date +%s) + $1))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

_xdisplay_answers() { xdpyinfo -display "$1" >/dev/null 2>&1; }

_xdisplay_wm_frames() {
    local window
    window=$(xdotool search --onlyvisible --classname xdisplayprobe 2>/dev/null | head -n1) &&
        [ -n "$window" ] && xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =
}

xdisplay_start() {
    local screens=() openbox=
    # -fbdir keeps the screen's pixels in a file, so that a repaint can be seen without X.
    local extra=()
    while [ $# -gt 0 ]; do
        case $1 in
        --screen) screens+=(-screen "$((${#screens[@]} / 3))" "${2}x24"); shift 2 ;;
        --dpi) extra+=(-dpi "$2"); shift 2 ;;
        --fbdir) extra+=(-fbdir "$2"); shift 2 ;;
        --openbox) openbox=1; shift ;;
        *) echo "xdisplay_start: unknown option $1" >&2; return 2 ;;
        esac
    done
    [ ${#screens[@]} -gt 0 ] || screens=(-screen 0 1280x1024x24)
    xdisplay_stop
    xdisplay_dir=$(mktemp -d -t xdisplay.XXXXXX)
    local number=
    for _ in $(seq 20); do
        # Far from the low numbers that other X servers on the machine pick first: one that
        # counts up to ours may take it for a stale one and remove its socket. A number in use
        # makes this Xvfb end at once, and the next try picks another.
        number=$((1000 + RANDOM % 9000))
        rm -f "$xdisplay_dir/display"
        exec {xdisplay_fd}>"$xdisplay_dir/display"
        # -noreset: a program started right after the last one left must not meet a server in
        # the middle of its reset.
        Xvfb ":$number" -displayfd "$xdisplay_fd" "${screens[@]}" -nolisten tcp \
            -noreset "${extra[@]}" >"$xdisplay_dir/xvfb.log" 2>&1 &
        xdisplay_pid=$!
        exec {xdisplay_fd}>&-
        _xdisplay_poll 10 sh -c "test -s '$xdisplay_dir/display' || ! kill -0 $xdisplay_pid 2>/dev/null" ||
            true
        [ -s "$xdisplay_dir/display" ] && break
        kill "$xdisplay_pid" 2>/dev/null || true
        wait "$xdisplay_pid" 2>/dev/null || true
        xdisplay_pid=
    done
    if [ -z "$xdisplay_pid" ]; then
        echo "Xvfb did not start" >&2
        xdisplay_state
        return 1
    fi
    DISPLAY=":$(head -n1 "$xdisplay_dir/display")"
    export DISPLAY
    # The number is written when the server listens; a client is only sure once it answers.
    if ! _xdisplay_poll 10 _xdisplay_answers "$DISPLAY"; then
        echo "Xvfb on $DISPLAY does not answer" >&2
        xdisplay_state
        return 1
    fi
    [ -n "$openbox" ] || return 0

    openbox >"$xdisplay_dir/openbox.log" 2>&1 &
    xdisplay_wm_pid=$!
    # Ready once it frames a new window; one mapped while it was starting may stay unframed.
    local probe framed=
    for _ in 1 2 3 4; do
        xmessage -name xdisplayprobe probe >/dev/null 2>&1 &
        probe=$!
        _xdisplay_poll 5 _xdisplay_wm_frames && framed=1
        kill "$probe" 2>/dev/null || true
        wait "$probe" 2>/dev/null || true
        [ -n "$framed" ] && return 0
    done
    echo "openbox did not start" >&2
    xdisplay_state
    return 1
}
