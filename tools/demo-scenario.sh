#!/usr/bin/env bash
# The demo's scenarios, in the one place that tools/run.sh plays them from and that the test of
# the demo (tests/e2e/test_e2e_demo.cpp) reads them from.
#
#   tools/demo-scenario.sh --list         each scenario's name and what it shows, a line each
#   tools/demo-scenario.sh [SCENARIO]     the scenario (none: a headset that is ready), a line each:
#     headset OPTION...         a simulated device's options; several lines: as many devices on
#                               one adb server
#     package MEBIBYTES         the size the viewer package is padded to
#     file PATH TEXT            a file on the headset's storage, the viewer's data
#     cable UNPLUG_MS PLUG_MS   unplugged that long after an installation opens, plugged in that
#                               long after
#     says TEXT                 what the demo tells on its terminal
#
# The scenarios' times, from the environment, so that a test need not wait them out:
#   VORMIX_DEMO_ALLOW_MS (20000), VORMIX_DEMO_UNPLUG_MS (3000), VORMIX_DEMO_PLUG_MS (15000)
# The fleet's size: VORMIX_DEMO_HEADSETS (4, from 2 to 8), and VORMIX_DEMO_PHONE=1 adds a phone.
set -euo pipefail

allow_ms=${VORMIX_DEMO_ALLOW_MS:-20000}
unplug_ms=${VORMIX_DEMO_UNPLUG_MS:-3000}
plug_ms=${VORMIX_DEMO_PLUG_MS:-15000}
for time in "$allow_ms" "$unplug_ms" "$plug_ms"; do
    [[ $time =~ ^[0-9]{1,8}$ ]] || { echo "demo-scenario.sh: '$time' is not a time in ms" >&2; exit 2; }
done

# A time as a person reads it.
spoken() { if (($1 % 1000 == 0)); then echo "$(($1 / 1000)) s"; else echo "$1 ms"; fi; }

list() {
    cat <<EOL
authorisation	the headset waits for USB debugging to be allowed inside it; it allows after $(spoken "$allow_ms")
unplugged	the headset is unplugged $(spoken "$unplug_ms") into an installation, and plugged in $(spoken "$plug_ms") later
full	the headset has no room for the viewer
old-system	the headset's system software is older than the viewer needs
fleet	four headsets on one adb server, each of its own model and speed; the third has no room for the viewer
EOL
}

if [ "${1:-}" = --list ]; then
    list
    exit 0
fi
scenario=${1:-}
if [ -n "$scenario" ] && ! list | cut -f1 | grep -qx -- "$scenario"; then
    echo "demo-scenario.sh: no scenario '$scenario'" >&2
    exit 2
fi

# Every scenario: a Quest 2 that takes the package, padded to 64 MiB, in at 8 MiB/s, so that the
# progress has about eight seconds to show, and answers 1.5 s after it has all of it.
options=(--model Quest_2 --install-bytes-per-second $((8 << 20)) --install-stall-ms 1500)
case "$scenario" in
authorisation) options+=(--authorize-after-ms "$allow_ms") ;;
# Room for 16 MiB: the viewer needs about twice its 64 MiB.
full) options+=(--free-space-bytes $((16 << 20))) ;;
# Android 5.1: the placeholder package (Resources/apk/AndroidManifest.xml) needs API level 23.
old-system) options+=(--sdk-level 22) ;;
esac
if [ "$scenario" = fleet ]; then
    # MODEL PRODUCT SDK FREE_BYTES BYTES_PER_SECOND of each, in the order they are started. The
    # third has no room for the viewer; the phone is no headset.
    fleet=(
        "Quest_2 hollywood 32 $((48 << 30)) $((8 << 20))"
        "Quest_3 eureka 34 $((96 << 30)) $((12 << 20))"
        "Quest_3S panther 34 $((16 << 20)) $((10 << 20))"
        "Quest_Pro seacliff 32 $((200 << 30)) $((6 << 20))"
        "Quest monterey 29 $((40 << 30)) $((5 << 20))"
        "Quest_2 hollywood 29 $((8 << 30)) $((9 << 20))"
        "Quest_3 eureka 32 $((400 << 30)) $((14 << 20))"
        "Quest_3S panther 34 $((100 << 30)) $((7 << 20))"
    )
    phone="Android_SDK_built_for_x86_64 sdk_phone_x86_64 30 $((4 << 30)) $((8 << 20))"
    count=${VORMIX_DEMO_HEADSETS:-4}
    [[ $count =~ ^[2-8]$ ]] || { echo "demo-scenario.sh: VORMIX_DEMO_HEADSETS is from 2 to 8, not '$count'" >&2; exit 2; }
    chosen=("${fleet[@]:0:count}")
    [ "${VORMIX_DEMO_PHONE:-0}" = 0 ] || chosen+=("$phone")
    for device in "${chosen[@]}"; do
        read -r model product sdk free rate <<<"$device"
        echo "headset --model $model --product $product --sdk-level $sdk --free-space-bytes $free --install-bytes-per-second $rate --install-stall-ms 1500"
    done
else
    echo "headset ${options[*]}"
fi
echo "package 64"
echo "file UE4Game/UE4CommandLine.txt -vr"
echo "file UE4Game/VormixVRViewer/Saved/Engine.ini [Engine]"
echo "file Android/obb/com.Vormix.VormixViewer/main.1.obb obb"
case "$scenario" in
authorisation)
    echo "says Scenario: the headset asks to allow USB debugging and allows it after $(spoken "$allow_ms")."
    ;;
unplugged)
    echo "cable $unplug_ms $plug_ms"
    echo "says Scenario: click Install; $(spoken "$unplug_ms") into it the headset is unplugged, and $(spoken "$plug_ms") later plugged in again."
    ;;
full) echo "says Scenario: the headset has no room for the viewer; click Install." ;;
old-system) echo "says Scenario: the headset's system is older than the viewer needs; click Install." ;;
fleet)
    full=$(read -r model _ <<<"${fleet[2]}" && echo "${model//_/ }")
    said="Scenario: $count headsets on one adb server"
    [ "$count" -lt 3 ] || said+="; the $full has no room for the viewer"
    [ "${VORMIX_DEMO_PHONE:-0}" = 0 ] || said+="; the phone beside them is no headset"
    echo "says $said; click Install."
    ;;
esac
