#!/usr/bin/env bash
# The command line as a person runs it: the delivered folder installed from the build, Debian's adb
# with a server of its own on a port of its own, simulated headsets, and no display at all.
# Usage: test_command_line.sh BUILD_DIR SIM_HEADSET ADB ADB_SERVER_STANDIN
set -euo pipefail

build=$1
sim=$2
adb=$3
standin=$4
work=$(mktemp -d)
sims=()
standins=()
runs=()

cleanup() {
    local pid
    for pid in "${runs[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    for pid in "${sims[@]}" "${standins[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill -TERM "$pid" 2>/dev/null || true
    done
    # This test's own server, on its own port: never another one.
    [ -n "${ANDROID_ADB_SERVER_PORT:-}" ] && "$adb" kill-server >/dev/null 2>&1 || true
    for pid in "${sims[@]}" "${standins[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$work/folder" >"$work/install.log" || fail "$(cat "$work/install.log")"
program=$work/folder/bin/VormixOculusQuest
[ -x "$program" ] && [ -e "$work/folder/libexec/adb" ] || fail "no delivered folder"

# No display of any kind: a command must not need one.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XAUTHORITY
export LC_ALL=C.UTF-8 LANG=C.UTF-8
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR=$work/runtime HOME=$work/home
export ANDROID_ADB_LOG_PATH=$work/adb.log ADB_MDNS=0 ADB_EMU=0
for _ in $(seq 50); do
    ANDROID_ADB_SERVER_PORT=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$ANDROID_ADB_SERVER_PORT") 2>/dev/null || break
done
export ANDROID_ADB_SERVER_PORT
"$adb" start-server >/dev/null 2>&1 || fail "adb's server did not start"

# start_headset NAME [OPTIONS]: a simulated headset connected to this test's server; sets serial.
start_headset() {
    local name=$1 dir=$work/$1 port=
    shift
    mkdir -p "$dir/storage"
    "$sim" --port 0 --storage "$dir/storage" --packages-file "$dir/packages" \
        --versions-file "$dir/versions" "$@" >"$dir/printed" 2>"$dir/errors" </dev/null &
    sims+=($!)
    echo $! >"$dir/pid"
    for _ in $(seq 100); do
        # The file may not be there yet: the background job opens it.
        port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$dir/printed" 2>/dev/null || true)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || fail "headset $name did not listen: $(cat "$dir/errors")"
    serial=127.0.0.1:$port
    "$adb" connect "$serial" >/dev/null
}

# wait_listed SERIAL STATE: until this test's server lists the device so.
wait_listed() {
    for _ in $(seq 200); do
        "$adb" devices | grep -qx "$1	$2" && return 0
        sleep 0.1
    done
    fail "adb does not list $1 as $2: $("$adb" devices)"
}

# run NAME ARGUMENTS...: the program with its streams in files; sets status.
run() {
    local name=$1
    shift
    status=0
    (cd / && exec "$program" "$@") </dev/null >"$work/$name.out" 2>"$work/$name.err" || status=$?
    echo "\$ VormixOculusQuest $*   (exit $status)"
    sed 's/^/  out: /' "$work/$name.out"
    sed 's/^/  err: /' "$work/$name.err"
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "$2: exit $status, not $1"
}

out() { cat "$work/$1.out"; }
err() { cat "$work/$1.err"; }

viewer=com.Vormix.VormixViewer
installed() { grep -qx "$viewer" "$work/$1/packages" 2>/dev/null; }

echo "--- usage errors, --help and --version, with no adb asked"
run usage install --force
expect_status 2 "an unknown option"
grep -qx "VormixOculusQuest: unknown option '--force'" "$work/usage.err" || fail "no clear error"
grep -qx "Try 'VormixOculusQuest --help'." "$work/usage.err" || fail "no hint"
[ ! -s "$work/usage.out" ] || fail "a usage error wrote to standard output"
run twocommands install uninstall
expect_status 2 "two commands"
run help --help
expect_status 0 "--help"
grep -q '^  status ' "$work/help.out" && grep -q -- '--serial SERIAL' "$work/help.out" ||
    fail "--help does not name the commands"
run version --version
expect_status 0 "--version"
grep -Eqx 'Vormix Oculus Quest [0-9]+\.[0-9]+\.[0-9]+' "$work/version.out" || fail "--version"

echo "--- no device: status says so and ends with 0; install finds no ready headset: 3"
run status-none status
expect_status 0 "status without a device"
[ ! -s "$work/status-none.out" ] || fail "status printed a device that is not there"
grep -qx "adb lists no device." "$work/status-none.err" || fail "status does not say that none is there"
run install-none install
expect_status 3 "install without a headset"
grep -q "Cannot find the Oculus Quest headset!" "$work/install-none.err" ||
    fail "install without a headset does not say the window's words"

echo "--- status and status --json with one headset"
start_headset quest --model Quest_2 --battery-level 64 --battery-charging \
    --free-space-bytes $((4125 * (1 << 30) / 100))
quest=$serial
wait_listed "$quest" device
run status status
expect_status 0 "status"
[ "$(out status)" = "Quest 2	$quest	device	viewer not installed	64 % charging	41.2 GiB free" ] ||
    fail "status line: $(out status)"
run status-json status --json
expect_status 0 "status --json"
[ "$(out status-json)" = "{\"batteryPercent\":64,\"charging\":true,\"freeBytes\":44291850240,\"model\":\"Quest 2\",\"serial\":\"$quest\",\"state\":\"device\",\"viewerInstalled\":false,\"viewerVersionCode\":null,\"viewerVersionName\":null}" ] ||
    fail "status --json: $(out status-json)"

echo "--- an open window is neither raised nor in the way of a command"
# The window without a display of its own: Qt's offscreen platform.
(cd / && QT_QPA_PLATFORM=offscreen exec "$program") </dev/null >"$work/window.out" 2>"$work/window.err" &
window=$!
runs+=("$window")
for _ in $(seq 100); do [ -e "$XDG_RUNTIME_DIR/vormix-oculus-quest.lock" ] && break; sleep 0.1; done
[ -e "$XDG_RUNTIME_DIR/vormix-oculus-quest.lock" ] || fail "the window did not start: $(cat "$work/window.err")"
run beside-window status
expect_status 0 "status beside an open window"
[ "$(out beside-window)" = "$(out status)" ] || fail "status beside the window: $(out beside-window)"
kill -0 "$window" || fail "the window ended"
# What a second start of the window does instead, so that the check above can see a raise.
(cd / && QT_QPA_PLATFORM=offscreen exec "$program") </dev/null >/dev/null 2>&1 || fail "a second window start failed"
for _ in $(seq 100); do grep -q "come to the front" "$work/window.err" && break; sleep 0.1; done
[ "$(grep -c "come to the front" "$work/window.err")" -eq 1 ] ||
    fail "the window was raised other than by the second window: $(cat "$work/window.err")"
kill -TERM "$window"
wait "$window" 2>/dev/null || true
runs=()

echo "--- install: the window's lines on standard output, exit 0, the viewer on the headset"
run install install
expect_status 0 "install"
installed quest || fail "the viewer is not on the headset"
grep -q "^Package installed successfully!" "$work/install.out" || fail "no success line"
[ ! -s "$work/install.err" ] || fail "a successful install wrote errors"
run status-after status
[ "$(out status-after)" = "Quest 2	$quest	device	viewer 1.0 (version code 1)	64 % charging	41.2 GiB free" ] ||
    fail "status after the install: $(out status-after)"

echo "--- install --json: one object a line, each log line with its level, and the verdict"
run install-json install --json -s "$quest"
expect_status 0 "install --json"
while IFS= read -r object; do
    jq -e 'type == "object"' <<<"$object" >/dev/null || fail "not one JSON object: $object"
done <"$work/install-json.out"
grep -q '^{"level":"info","text":"[^"]*","type":"log"}$' "$work/install-json.out" || fail "no log object"
[ "$(tail -n1 "$work/install-json.out")" = "{\"exitStatus\":0,\"ok\":true,\"operation\":\"install\",\"outcome\":\"done\",\"serial\":\"$quest\",\"type\":\"verdict\"}" ] ||
    fail "verdict: $(tail -n1 "$work/install-json.out")"
[ ! -s "$work/install-json.err" ] || fail "--json wrote to standard error"

echo "--- uninstall with no terminal removes nothing and asks for --yes: 2"
run uninstall-asks uninstall
expect_status 2 "uninstall without a terminal"
grep -q "Add --yes to remove it." "$work/uninstall-asks.err" || fail "does not say to add --yes"
installed quest || fail "uninstall without --yes removed the viewer"

echo "--- the question on a terminal: No is the default, y removes"
status=0
printf '\n' | (cd / && exec script -qefc "'$program' uninstall" /dev/null) >"$work/tty-no.log" 2>&1 ||
    status=$?
sed 's/^/  tty: /' "$work/tty-no.log"
expect_status 2 "Enter on the question"
grep -q '\[y/N\]' "$work/tty-no.log" || fail "no [y/N] question on the terminal"
installed quest || fail "Enter removed the viewer"
status=0
printf 'y\n' | (cd / && exec script -qefc "'$program' uninstall" /dev/null) >"$work/tty-yes.log" 2>&1 ||
    status=$?
sed 's/^/  tty: /' "$work/tty-yes.log"
expect_status 0 "y on the question"
installed quest && fail "y did not remove the viewer"

echo "--- uninstall --yes, and once more when it is gone"
run install-again install
expect_status 0 "install again"
quest_storage=$work/quest/storage
mkdir -p "$quest_storage/UE4Game/VormixVRViewer"
echo data >"$quest_storage/UE4Game/VormixVRViewer/saved"
run uninstall-yes uninstall --yes
expect_status 0 "uninstall --yes"
installed quest && fail "uninstall --yes left the viewer"
[ -e "$quest_storage/UE4Game/VormixVRViewer" ] && fail "uninstall --yes left the viewer's data"
run uninstall-gone uninstall --yes --json
expect_status 0 "uninstall of nothing"
grep -q '"text":"Package is already uninstalled!"' "$work/uninstall-gone.out" || fail "not told"

echo "--- a failure on the headset: 1"
start_headset refusing --refuse-install INSTALL_FAILED_INTERNAL_ERROR
refusing=$serial
wait_listed "$refusing" device
run failed install --serial "$refusing"
expect_status 1 "a refused install"
grep -q "INSTALL_FAILED_INTERNAL_ERROR" "$work/failed.err" || fail "adb's words are not in the error lines"

echo "--- two headsets: without --serial or --all none is chosen (2), the error lists them; status lists both"
run several install
expect_status 2 "install with two headsets"
# The headsets in adb's order, which is not the order they came in.
[ "$(head -n1 "$work/several.err")" = "VormixOculusQuest: 2 headsets are ready; name the ones to work on with --serial (once for each), or give --all for every ready one:" ] &&
    [ "$(sed '1d;$d' "$work/several.err" | sort)" = "$(printf '%s\n' "$quest	device	Quest 2" "$refusing	device	Quest" | sort)" ] &&
    [ "$(tail -n1 "$work/several.err")" = "Try 'VormixOculusQuest --help'." ] ||
    fail "the usage error does not list both headsets"
[ ! -s "$work/several.out" ] || fail "the usage error wrote to standard output"
run status-two status
# Both viewers asked, one device after the other; each with its model, battery and space.
[ "$(out status-two | sort)" = "$(printf '%s\n' \
    "Quest 2	$quest	device	viewer not installed	64 % charging	41.2 GiB free" \
    "Quest	$refusing	device	viewer not installed	78 %	64.0 GiB free" | sort)" ] ||
    fail "status does not tell both: $(out status-two)"
run notlisted install -s 127.0.0.1:1
expect_status 3 "a serial that adb does not list"
run status-named status -s "$refusing" -s 127.0.0.1:1
expect_status 3 "status of a listed serial and one that is not"
[ "$(out status-named)" = "Quest	$refusing	device	viewer not installed	78 %	64.0 GiB free" ] ||
    fail "status of the named: $(out status-named)"
[ "$(err status-named)" = "adb does not list the device 127.0.0.1:1." ] || fail "status does not tell the one not listed"

echo "--- --all: three headsets side by side, one refused (1), each line under its name, never the phone beside them"
start_headset third --model Quest_3
third=$serial
wait_listed "$third" device
# The name the log gives a headset among several: its model, then its serial shortened.
short() { printf '%s\u2026%s' "${1:0:4}" "${1: -2}"; }
quest_name=$(short "$quest")
third_name=$(short "$third")
refusing_name=$(short "$refusing")
start_headset phone --model Pixel_7
phone=$serial
wait_listed "$phone" device
run trio install --all
expect_status 1 "one of three refused"
installed phone && fail "--all installed on a phone"
grep -q "Pixel 7" "$work/trio.out" "$work/trio.err" && fail "a line of --all names the phone"
installed quest && installed third || fail "the run did not install on the ones that take it"
for name in "$quest_name" "$third_name"; do
    grep -q "$name: Package installed successfully!" "$work/trio.out" || fail "no success line under $name"
done
grep -q "$refusing_name: .*INSTALL_FAILED_INTERNAL_ERROR" "$work/trio.err" || fail "no failure line under the headset's name"
grep -qx "Installed on 2 of 3 headsets. Not installed: .*$refusing_name (.*)." "$work/trio.err" || fail "no summary line"
# adb's words may end in a line break of their own: an empty line is part of the one before.
grep -v "^\(Quest\( [23]\)\? \)\?\($quest_name\|$third_name\|$refusing_name\): \|^Installed on 2 of 3 headsets\|^$" \
    "$work/trio.out" "$work/trio.err" && fail "a line of the run names no headset"

echo "--- the three named with --json: every line carries its headset's serial, a verdict each, the summary last"
run trio-json install --json -s "$refusing" -s "$quest" -s "$third"
expect_status 1 "one of three refused, --json"
[ ! -s "$work/trio-json.err" ] || fail "--json wrote to standard error"
jq -e -s 'all(has("serial"))' "$work/trio-json.out" >/dev/null || fail "a line without \"serial\""
jq -e -s 'map(select(.type == "log" and .serial == null)) | length == 1 and (.[0].text | startswith("Installed on 2 of 3 headsets."))' \
    "$work/trio-json.out" >/dev/null || fail "not one line of the program's own, the summary"
for s in "$quest" "$refusing" "$third"; do
    jq -e -s --arg s "$s" 'map(select(.type == "log" and .serial == $s)) | length > 0' "$work/trio-json.out" >/dev/null ||
        fail "no log line for $s"
done
[ "$(jq -c -s 'map(select(.type == "verdict")) | sort_by(.serial) | map([.serial, .ok, .outcome, .exitStatus])' "$work/trio-json.out")" = \
    "$(jq -c -n --arg q "$quest" --arg r "$refusing" --arg t "$third" \
        '[[$q, true, "done", 0], [$r, false, "failed", 1], [$t, true, "done", 0]] | sort_by(.[0])')" ] ||
    fail "the verdicts: $(grep verdict "$work/trio-json.out")"
jq -e -s --arg r "$refusing" 'map(select(.type == "verdict" and .serial == $r)) | .[0].failure | type == "string"' \
    "$work/trio-json.out" >/dev/null || fail "the failed one's verdict has no failure word"
[ "$(tail -n1 "$work/trio-json.out")" = '{"done":2,"exitStatus":1,"headsets":3,"ok":false,"operation":"install","serial":null,"type":"summary"}' ] ||
    fail "summary: $(tail -n1 "$work/trio-json.out")"

echo "--- uninstall on two: one question names both; Enter removes nothing (2), y removes from both"
for answer in no yes; do
    status=0
    reply=$([ "$answer" = yes ] && echo y || true)
    printf '%s\n' "$reply" |
        (cd / && exec script -qefc "'$program' uninstall -s '$quest' -s '$third'" /dev/null) >"$work/tty-two-$answer.log" 2>&1 ||
        status=$?
    sed 's/^/  tty: /' "$work/tty-two-$answer.log"
    [ "$(grep -c '\[y/N\]' "$work/tty-two-$answer.log")" -eq 1 ] || fail "not one question"
    grep -q "Remove the Vormix VR Viewer from the 2 headsets \(Quest 2 $quest_name and Quest 3 $third_name\|Quest 3 $third_name and Quest 2 $quest_name\)? .*\[y/N\]" \
        "$work/tty-two-$answer.log" || fail "the question does not name both headsets"
    if [ "$answer" = no ]; then
        expect_status 2 "Enter on the question for two"
        installed quest && installed third || fail "Enter removed a viewer"
    fi
done
expect_status 0 "y on the question for two"
installed quest || installed third && fail "y did not remove the viewer from both"

echo "--- a full headset beside another: its failure in a word, in its verdict and in the summary"
start_headset full --model Quest_3S --free-space-bytes 4096
full=$serial
wait_listed "$full" device
run full-json install --json -s "$full" -s "$third"
expect_status 1 "a full headset beside another"
installed third || fail "the full headset stopped the other"
[ "$(jq -c -s --arg f "$full" 'map(select(.type == "verdict" and .serial == $f)) | map([.ok, .failure])' "$work/full-json.out")" = '[[false,"no space"]]' ] ||
    fail "the full one's verdict: $(grep verdict "$work/full-json.out")"
jq -e -s --arg name "Quest 3S $(short "$full")" \
    'map(select(.type == "log" and .serial == null)) | .[0].text == "Installed on 1 of 2 headsets. Not installed: \($name) (no space)."' \
    "$work/full-json.out" >/dev/null || fail "the summary does not name the full one"

echo "--- another run working on the headset: refused with 4; Ctrl-C ends the working one with 130"
# It takes the package in and answers only after ten minutes: the run works until it is stopped.
start_headset slow --install-stall-ms 600000
slow=$serial
wait_listed "$slow" device
(cd / && exec setsid "$program" install -s "$slow" --json) </dev/null >"$work/working.out" 2>"$work/working.err" &
working=$!
runs+=("$working")
for _ in $(seq 300); do grep -q '"type":"progress"' "$work/working.out" && break; sleep 0.1; done
grep -q '"type":"progress"' "$work/working.out" || fail "the slow install shows no progress: $(cat "$work/working.out" "$work/working.err")"
run busy install -s "$slow"
expect_status 4 "a second run on a busy headset"
grep -q "is working on the headset $slow" "$work/busy.err" || fail "the refusal does not say why"
run other-headset status -s "$quest"
expect_status 0 "status beside a working run"
# As Ctrl-C on its terminal: SIGINT to the run's whole process group.
kill -INT -- -"$working"
status=0
wait "$working" || status=$?
runs=()
echo "\$ VormixOculusQuest install -s $slow --json   (exit $status after SIGINT to its group)"
sed 's/^/  out: /' "$work/working.out"
expect_status 130 "SIGINT"
[ "$(tail -n1 "$work/working.out")" = "{\"exitStatus\":130,\"ok\":false,\"operation\":\"install\",\"outcome\":\"interrupted\",\"serial\":\"$slow\",\"type\":\"verdict\"}" ] ||
    fail "no verdict of the interruption"
# As after the window's Close, the install's own adb run is left to finish.
left=$(pgrep -f -- "install -r $work/folder/Resources/VormixVRViewer.apk" || true)
[ -n "$left" ] || fail "Ctrl-C stopped the install's adb run"
runs+=($left)
# The claim went with the run.
run after-interrupt status -s "$slow"
expect_status 0 "status after the interruption"

echo "--- adb missing from the delivered folder: 4"
cp -a "$work/folder" "$work/noadb"
rm "$work/noadb/libexec/adb"
status=0
(cd / && exec "$work/noadb/bin/VormixOculusQuest" install) </dev/null >"$work/noadb.out" 2>"$work/noadb.err" || status=$?
sed 's/^/  err: /' "$work/noadb.err"
expect_status 4 "no adb"
status=0
(cd / && exec "$work/noadb/bin/VormixOculusQuest" status) </dev/null >"$work/noadb-status.out" 2>"$work/noadb-status.err" || status=$?
sed 's/^/  err: /' "$work/noadb-status.err"
expect_status 4 "status without adb"

echo "--- another program's adb server, and one that does not answer: 4, and neither is stopped"
for kind in foreign silent; do
    options=(--version 39)
    [ "$kind" = silent ] && options=(--silent)
    "$standin" --port 0 --journal "$work/$kind.journal" "${options[@]}" >"$work/$kind.printed" 2>&1 &
    standins+=($!)
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening \([0-9]*\)$/\1/p' "$work/$kind.printed" 2>/dev/null || true)
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || fail "the stand-in server did not listen: $(cat "$work/$kind.printed")"
    for command in install status; do
        status=0
        (cd / && ANDROID_ADB_SERVER_PORT=$port exec "$program" "$command") </dev/null \
            >"$work/$kind-$command.out" 2>"$work/$kind-$command.err" || status=$?
        echo "\$ ANDROID_ADB_SERVER_PORT=$port VormixOculusQuest $command   (exit $status, $kind server)"
        sed 's/^/  err: /' "$work/$kind-$command.err"
        expect_status 4 "$command against a $kind server"
    done
    kill -0 "${standins[-1]}" || fail "the $kind server was stopped"
    ! grep -q 'host:kill' "$work/$kind.journal" 2>/dev/null || fail "the $kind server was asked to end"
done

echo "PASS"
