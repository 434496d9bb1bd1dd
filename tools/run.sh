#!/usr/bin/env bash
# Installs what is missing, builds, lays out the delivered folder in dist/VormixOculusQuest and
# starts the program from it; the demo's scenarios are in tools/demo-scenario.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    cat <<EOU
Usage: tools/run.sh [--demo [SCENARIO]]

Installs what is missing, builds the program into dist/VormixOculusQuest and starts it.

  (no option)         for a real headset plugged in by USB
  --demo [SCENARIO]   against a simulated headset, with an adb server of its own
  -h, --help          this text; nothing is built or started

The demo's scenarios:
  (none)          a headset that is ready: Install and Uninstall work
EOU
    "$top/tools/demo-scenario.sh" --list | while IFS=$'\t' read -r name says; do
        printf '  %-15s %s\n' "$name" "$says"
    done
}

demo_mode=
scenario=
case "${1:-}" in
'') ;;
-h | --help)
    usage
    exit 0
    ;;
--demo)
    demo_mode=1
    scenario=${2:-}
    ;;
*)
    echo "Unknown option '$1'" >&2
    usage >&2
    exit 2
    ;;
esac
if [ $# -gt $((demo_mode ? 2 : 0)) ]; then
    echo "Too many arguments: $*" >&2
    usage >&2
    exit 2
fi
# What the scenario is; the table says why when there is no such scenario.
if [ -n "$demo_mode" ] && ! scene=$("$top/tools/demo-scenario.sh" "$scenario"); then
    usage >&2
    exit 2
fi
# A build folder of its own, so that a developer's build/ keeps its tests.
build=$top/build-run
delivered=$top/dist/VormixOculusQuest

"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DVORMIX_BUILD_TESTS=OFF -DVORMIX_BUILD_BENCH=OFF >/dev/null
# Only the program and what ships beside it; the demo also needs its simulated headset.
targets=(VormixOculusQuest viewer_apk)
[ -n "$demo_mode" ] && targets+=(sim_headset)
cmake --build "$build" --target "${targets[@]}"
cmake --install "$build" --prefix "$delivered" >/dev/null

cat <<EON
Note: $delivered/Resources/VormixVRViewer.apk is a placeholder
without code, named like the viewer (com.Vormix.VormixViewer), for trying the program: a headset
installs it and the program reports success, but there is nothing to start. A vendor puts the
real viewer at Resources/VormixVRViewer.apk.
EON

if [ -z "$demo_mode" ]; then
    echo "Starting $delivered/bin/VormixOculusQuest"
    exec "$delivered/bin/VormixOculusQuest"
fi

# The demo: a simulated headset on 127.0.0.1 and an adb server that knows only it. The program
# hands its environment to adb, so the server port below is all it takes to point it there.
demo=$(mktemp -d -t vormix-demo.XXXXXX)
sim_pid=
cable_pid=
cleanup() {
    adb kill-server >/dev/null 2>&1 || true
    [ -n "$cable_pid" ] && kill "$cable_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$demo"
}
trap cleanup EXIT

# adb keeps its key under HOME; the display's credentials must still be found in the real one.
export XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority}
export HOME=$demo/home
export ANDROID_ADB_SERVER_PORT=$((20000 + RANDOM % 20000))
export ANDROID_ADB_LOG_PATH=$demo/adb.log ADB_EMU=0
mkdir -p "$HOME" "$demo/storage"

# The scenario's headset, package, storage, cable and words.
headsets=()
package_mib=0
cable=
says=
while read -r key rest; do
    case $key in
    headset) headsets+=("$rest") ;;
    package) package_mib=$rest ;;
    file)
        mkdir -p "$(dirname "$demo/storage/${rest%% *}")"
        printf '%s\n' "${rest#* }" >"$demo/storage/${rest%% *}"
        ;;
    cable) cable=$rest ;;
    says) says=$rest ;;
    esac
done <<<"$scene"

# A delivered folder of the demo's own, whose package is large enough (padded with a stored
# asset) for its progress to be seen.
shown=$demo/VormixOculusQuest
mkdir -p "$shown/Resources" "$demo/asset/assets"
cp -a "$delivered/bin" "$delivered/libexec" "$shown/"
cp "$delivered/Resources/VormixVRViewer.apk" "$shown/Resources/"
head -c $((package_mib * 1024 * 1024)) /dev/urandom >"$demo/asset/assets/payload.bin"
(cd "$demo/asset" && zip -q -0 "$shown/Resources/VormixVRViewer.apk" assets/payload.bin)
rm -rf "$demo/asset"

sim=$build/tools/sim_headset/sim_headset
# A simulated device's options in words: "Quest 3 (eureka), Android API 34, 96 GiB free, 12 MiB/s".
described() {
    local model=Quest product=vr_sim sdk=29 free=$((64 << 30)) rate=0
    while [ $# -gt 1 ]; do
        case $1 in
        --model) model=$2 ;;
        --product) product=$2 ;;
        --sdk-level) sdk=$2 ;;
        --free-space-bytes) free=$2 ;;
        --install-bytes-per-second) rate=$2 ;;
        esac
        shift 2
    done
    local room="$((free >> 20)) MiB"
    [ "$free" -lt $((1 << 30)) ] || room="$((free >> 30)) GiB"
    echo "${model//_/ } ($product), Android API $sdk, $room free, $((rate >> 20)) MiB/s"
}
if [ ${#headsets[@]} -gt 1 ]; then
    # Several simulated devices, each of its own storage and packages, in place of the one
    # headset below.
    fleet_pids=()
    trap '[ ${#fleet_pids[@]} -eq 0 ] || kill "${fleet_pids[@]}" 2>/dev/null; cleanup' EXIT
    adb start-server >/dev/null 2>&1
    echo "Simulated devices, adb server on port $ANDROID_ADB_SERVER_PORT:"
    for i in "${!headsets[@]}"; do
        read -r -a sim_options <<<"${headsets[$i]}"
        one=$demo/device$((i + 1))
        mkdir -p "$one"
        cp -a "$demo/storage" "$one/storage"
        "$sim" --port 0 --storage "$one/storage" --packages-file "$one/packages" \
            "${sim_options[@]}" </dev/null >"$one/headset.log" 2>&1 &
        fleet_pids+=($!)
        for _ in $(seq 100); do grep -q '^listening' "$one/headset.log" 2>/dev/null && break; sleep 0.05; done
        serial=$(sed -n 's/^listening //p' "$one/headset.log")
        [ -n "$serial" ] || { cat "$one/headset.log"; exit 1; }
        adb connect "$serial" >/dev/null
        for _ in $(seq 100); do adb devices | grep -q "^$serial	device" && break; sleep 0.1; done
        echo "  $serial  $(described "${sim_options[@]}"); in $one"
    done
    echo "Starting $shown/bin/VormixOculusQuest (its package is padded to $package_mib MiB)"
else
read -r -a sim_options <<<"${headsets[0]}"
# Told "unplug" and "plug" on its standard input, as a hand would pull the cable.
mkfifo "$demo/cable"
exec 4<>"$demo/cable"
"$sim" --port 0 --storage "$demo/storage" \
    --packages-file "$demo/packages" "${sim_options[@]}" <"$demo/cable" >"$demo/headset.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^listening' "$demo/headset.log" 2>/dev/null && break; sleep 0.05; done
serial=$(sed -n 's/^listening //p' "$demo/headset.log")
[ -n "$serial" ] || { cat "$demo/headset.log"; exit 1; }

adb start-server >/dev/null 2>&1
adb connect "$serial" >/dev/null
# A headset that waits for its prompt is listed as "unauthorized" until then.
for _ in $(seq 100); do adb devices | grep -q "^$serial	" && break; sleep 0.1; done

# seconds MS: milliseconds as sleep takes them.
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
if [ -n "$cable" ]; then
    read -r unplug_ms plug_ms <<<"$cable"
    # Pulls the cable a while after the package starts to arrive, and plugs it in again later.
    (
        until grep '^open ' "$demo/headset.log" | grep install | grep -qv uninstall; do sleep 0.2; done
        sleep "$(seconds "$unplug_ms")"
        echo unplug >&4
        sleep "$(seconds "$plug_ms")"
        echo plug >&4
        adb connect "$serial" >/dev/null 2>&1 || true
    ) &
    cable_pid=$!
fi

cat <<EON
Simulated headset $serial, adb server on port $ANDROID_ADB_SERVER_PORT.
Its storage:   $demo/storage
Its packages:  $demo/packages
What reaches it is printed in $demo/headset.log
Starting $shown/bin/VormixOculusQuest (its package is padded to $package_mib MiB)
EON
fi
[ -z "$says" ] || echo "$says"
# The program's window and first line say that its headset is simulated, and which scenario; a
# copy already open says where it runs, and then the demo ends with the program's status.
export VORMIX_DEMO=${scenario:-ready}
# Where the one-copy lock goes when the runtime folder is not the user's own: the user's cache, not
# the demo's HOME, so that the demo and a plain start find each other.
XDG_CACHE_HOME=${XDG_CACHE_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)/.cache}
export XDG_CACHE_HOME
status=0
"$shown/bin/VormixOculusQuest" || status=$?
[ "$status" -eq 0 ] || echo "The demo's simulated headset is stopped (the program's status: $status)." >&2
exit "$status"
