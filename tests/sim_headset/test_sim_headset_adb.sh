#!/usr/bin/env bash
# The simulated headset against Debian's real adb client, with a server of its own.
# Usage: test_sim_headset_adb.sh SIM_HEADSET ADB AAPT FRAMEWORK_RES [PACKAGE.apk]
set -u
sim=$1 adb=$2 aapt=$3 framework=$4 viewer=${5:-}
for tool in "$sim" "$adb" "$aapt" "$framework"; do
    [ -e "$tool" ] || { echo "missing: $tool (install Debian's adb, aapt, android-framework-res)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    "$adb" kill-server >/dev/null 2>&1
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# An isolated server: own key, own port (outside 5037 and the emulator range), no scanning.
export HOME=$work/home ANDROID_ADB_LOG_PATH=$work/adb.log ADB_EMU=0 ADB_MDNS=0
unset ADB_VENDOR_KEYS ANDROID_SERIAL ANDROID_ADB_SERVER_ADDRESS TERM
mkdir -p "$HOME"
started=
for _ in 1 2 3 4 5 6 7 8; do
    export ANDROID_ADB_SERVER_PORT=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$ANDROID_ADB_SERVER_PORT") 2>/dev/null && continue
    "$adb" start-server >/dev/null 2>&1 && { started=1; break; }
done
[ -n "$started" ] || { echo "could not start an adb server"; exit 1; }

passed=0 failed=0
check() { # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
        echo "     stdout: $(cat "$work/out")"
        echo "     stderr: $(cat "$work/err")"
        echo "     status: ${rc:-}"
    fi
}
run() { # run ARGS...: adb with its output in $work/out and $work/err, its status in $rc
    "$adb" "$@" >"$work/out" 2>"$work/err"
    rc=$?
}
out_is() { [ "$(cat "$work/out")" = "$1" ]; }
out_has() { grep -qF -- "$1" "$work/out"; }
err_has() { grep -qF -- "$1" "$work/err"; }
rc_is() { [ "$rc" = "$1" ]; }
# adb_lists SERIAL STATE: within 10 s, adb lists the device so.
adb_lists() {
    for _ in $(seq 100); do
        "$adb" devices | grep -q "^$1	$2" && return 0
        sleep 0.1
    done
    return 1
}
all() { local c; for c in "$@"; do eval "$c" || return 1; done; }

# start_sim NAME ARGS...: sets port_NAME from the sim's first line; stdin from $sim_input
start_sim() {
    local name=$1
    shift
    "$sim" --port 0 "$@" <"${sim_input:-/dev/null}" >"$work/$name.log" 2>"$work/$name.err" &
    pids+=($!)
    local port=
    for _ in $(seq 200); do
        port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.log" 2>/dev/null || true)
        [ -n "$port" ] && break
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$port" ] || { echo "sim $name did not start: $(cat "$work/$name.err")"; exit 1; }
    eval "port_$name=$port"
}

# Packages: the shipped one if given, and small ones made with aapt.
make_apk() { # make_apk PACKAGE OUT [ASSETS]
    local dir=$work/apk-$1
    mkdir -p "$dir"
    printf '<manifest xmlns:android="http://schemas.android.com/apk/res/android" package="%s"/>\n' \
        "$1" >"$dir/AndroidManifest.xml"
    "$aapt" package -f -M "$dir/AndroidManifest.xml" -I "$framework" ${3:+-A "$3" -0 bin} -F "$2" \
        >/dev/null || { echo "aapt failed"; exit 1; }
}
if [ -n "$viewer" ]; then
    apk=$viewer
    package=$("$aapt" dump badging "$apk" | sed -n "s/^package: name='\([^']*\)'.*/\1/p")
else
    package=com.example.simtest
    apk=$work/simtest.apk
    make_apk "$package" "$apk"
fi
mkdir -p "$work/assets"
head -c 200000 /dev/urandom >"$work/assets/blob.bin"
make_apk com.example.big "$work/big.apk" "$work/assets"
head -c 3000 /dev/urandom >"$work/junk.apk"

store=$work/store
mkdir -p "$store/UE4Game/VormixVRViewer/Saved" "$store/Android/obb/$package" "$work/outside"
echo x >"$store/UE4Game/VormixVRViewer/Saved/a.txt"
echo x >"$store/UE4Game/UE4CommandLine.txt"
echo x >"$store/Android/obb/$package/main.obb"
echo x >"$work/outside/keep.txt"
ln -s "$work/outside" "$store/link_out"

start_sim one --storage "$store" --packages-file "$work/one.txt"
start_sim two --packages-file "$work/two.txt"
start_sim locked --unauthorized
one=127.0.0.1:$port_one two=127.0.0.1:$port_two locked=127.0.0.1:$port_locked

run connect "$one"
check "connect" all 'rc_is 0' "out_is 'connected to $one'"
run connect "$locked"
check "connect, unauthorized" all 'rc_is 0' "out_is 'failed to authenticate to $locked'"
"$adb" connect "$two" >/dev/null
run devices
check "devices lists each state" all 'rc_is 0' 'out_has "List of devices attached"' \
    "out_has '$one	device'" "out_has '$two	device'" "out_has '$locked	unauthorized'"
run -s "$locked" shell echo hi
check "unauthorized refuses a shell" all '! rc_is 0' 'err_has "unauthorized"'

run -s "$one" shell 'echo $EXTERNAL_STORAGE'
check "storage root" all 'rc_is 0' 'out_is /sdcard'
check "the sim reports the service" grep -qxF 'open shell,v2,raw:echo $EXTERNAL_STORAGE' "$work/one.log"
run -s "$one" shell '"echo $EXTERNAL_STORAGE"'
check "a quoted command is one word" all 'rc_is 127' 'out_is ""' \
    'err_has "/system/bin/sh: echo /sdcard: not found"'
run -s "$one" shell 'echo a; echo $(id)'
check "command substitution is refused" all 'rc_is 2' 'out_is ""' 'err_has "syntax error"'
run -s "$one" shell -x 'nosuch; echo $?'
check "raw shell merges output, has no status" all 'rc_is 0' \
    'out_has "/system/bin/sh: nosuch: not found"' 'out_has 127'

run -s "$one" install -r "$apk"
check "install -r" all 'rc_is 0' 'out_has "Success"' "grep -qxF '$package' '$work/one.txt'"
check "the other headset is untouched" test ! -s "$work/two.txt"
run -s "$one" shell pm list packages
check "listed" all 'rc_is 0' "out_is 'package:$package'"
run -s "$one" install "$apk"
check "install without -r over an installed package" all 'rc_is 1' \
    'err_has "Failure [INSTALL_FAILED_ALREADY_EXISTS"'
run -s "$one" install -r "$work/junk.apk"
check "not a package" all 'rc_is 1' \
    "err_has 'adb: failed to install $work/junk.apk: Failure [INSTALL_PARSE_FAILED_NOT_APK'"

run -s "$one" shell rm -r /sdcard/UE4Game/VormixVRViewer /sdcard/UE4Game/UE4CommandLine.txt \
    "/sdcard/Android/obb/$package" /sdcard/obb/$package
check "rm -r in storage" all 'rc_is 1' \
    "err_has 'rm: /sdcard/obb/$package: No such file or directory'" \
    "test ! -e '$store/UE4Game/VormixVRViewer'" "test ! -e '$store/UE4Game/UE4CommandLine.txt'" \
    "test ! -e '$store/Android/obb/$package'" "test -d '$store/Android/obb'"
run -s "$one" shell rm -rf "/sdcard/../$work/outside" "/sdcard/../../../..$work/outside/keep.txt" \
    /sdcard/link_out/keep.txt /sdcard/..
check "nothing outside the storage" all 'rc_is 1' "test -e '$work/outside/keep.txt'" \
    "err_has 'rm: /sdcard/../$work/outside: Permission denied'" \
    "err_has 'rm: /sdcard/link_out/keep.txt: Permission denied'"
run -s "$one" shell rm -r /sdcard/link_out
check "a link goes, its target stays" all 'rc_is 0' "test ! -L '$store/link_out'" \
    "test -e '$work/outside/keep.txt'"

run -s "$one" uninstall "$package"
check "uninstall" all 'rc_is 0' 'out_is Success' "! grep -qF '$package' '$work/one.txt'"
run -s "$one" uninstall "$package"
check "uninstall, not installed" all 'rc_is 1' 'out_is "Failure [DELETE_FAILED_INTERNAL_ERROR]"'

# Small messages: the package and a long listing cross in many WRTEs, each acknowledged.
for i in $(seq 1000 2999); do echo "com.example.p$i"; done >"$work/many.txt"
start_sim small --max-payload 4096 --packages-file "$work/many.txt"
small=127.0.0.1:$port_small
"$adb" connect "$small" >/dev/null
run -s "$small" install "$work/big.apk"
check "install in small messages" all 'rc_is 0' 'out_has Success' \
    "grep -qxF com.example.big '$work/many.txt'"
run -s "$small" shell pm list packages
check "long output in small messages" all 'rc_is 0' \
    "[ \"\$(cat '$work/out')\" = \"\$(sed 's/^/package:/' '$work/many.txt')\" ]" \
    '[ "$(wc -l <"$work/out")" = 2001 ]'

start_sim slow --install-stall-ms 400
start_sim drop --drop-during-install
start_sim refuse --refuse-install "INSTALL_FAILED_INSUFFICIENT_STORAGE: no room"
for name in slow drop refuse; do "$adb" connect "127.0.0.1:$(eval echo \$port_$name)" >/dev/null; done
before=$(date +%s%N)
run -s "127.0.0.1:$port_slow" install "$apk"
elapsed_ms=$((($(date +%s%N) - before) / 1000000))
check "a stalled install still answers" all 'rc_is 0' 'out_has Success' '[ "$elapsed_ms" -ge 400 ]'
run -s "127.0.0.1:$port_drop" install "$work/big.apk"
check "connection dropped mid-install" all 'rc_is 1' 'err_has "adb: failed to install"' \
    "grep -qx 'drop connection' '$work/drop.log'"
run -s "127.0.0.1:$port_refuse" install -r "$apk"
check "refused install" all 'rc_is 1' 'err_has "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE: no room]"'

# A headset that changes while it runs: model, a late authorisation, a metered install, and
# going away mid-removal. Its standard input is a pipe the test writes to.
mkfifo "$work/live.in"
exec 4<>"$work/live.in"
sim_input=$work/live.in start_sim live --model Quest_2 --authorize-after-ms 700 \
    --install-bytes-per-second 100000 --unplug-after-cleanup --packages-file "$work/live.txt"
live=127.0.0.1:$port_live
run connect "$live"
check "connect, before the prompt is answered" out_is "failed to authenticate to $live"
run devices
check "listed unauthorized while asking" out_has "$live	unauthorized"
listed=
for _ in $(seq 100); do
    "$adb" devices -l | grep -q "^$live *device .*model:Quest_2 " && { listed=1; break; }
    sleep 0.1
done
check "authorised after the delay, with its model" test -n "$listed"
check "the prompt and its answer are reported" \
    grep -qzE 'prompt allow USB debugging.*authorized host' "$work/live.log"
before=$(date +%s%N)
run -s "$live" install -r "$work/big.apk"
elapsed_ms=$((($(date +%s%N) - before) / 1000000))
size=$(stat -c %s "$work/big.apk")
check "a metered install takes its time" all 'rc_is 0' 'out_has Success' \
    "[ $elapsed_ms -ge $((size * 1000 / 100000 - 200)) ]"
run -s "$live" shell rm -r /sdcard/nothing
check "gone after the clean-up's answer" all 'rc_is 1' 'err_has "No such file"' \
    "grep -qx 'unplug headset' '$work/live.log'"
check "adb lists the unplugged headset offline" adb_lists "$live" offline
echo plug >&4
for _ in $(seq 100); do grep -qx 'plug headset' "$work/live.log" && break; sleep 0.05; done
"$adb" disconnect "$live" >/dev/null
run connect "$live"
# The server's own reconnection may have won the race with the disconnect.
check "plugged in again" all 'rc_is 0' "out_is 'connected to $live' || out_is 'already connected to $live'"
check "adb lists the headset again" adb_lists "$live" device

# Versions, the system level and free space: the queries as adb sends them (its words joined by
# blanks), and the installer's refusals as adb prints them.
make_versioned_apk() { # make_versioned_apk OUT VERSIONCODE VERSIONNAME MINSDK
    local dir=$work/apk-v$2-$4
    mkdir -p "$dir"
    printf '%s\n' '<manifest xmlns:android="http://schemas.android.com/apk/res/android"' \
        "  package=\"com.example.ver\" android:versionCode=\"$2\" android:versionName=\"$3\">" \
        "  <uses-sdk android:minSdkVersion=\"$4\" android:targetSdkVersion=\"29\"/>" \
        '</manifest>' >"$dir/AndroidManifest.xml"
    "$aapt" package -f -M "$dir/AndroidManifest.xml" -I "$framework" -F "$1" >/dev/null ||
        { echo "aapt failed"; exit 1; }
}
make_versioned_apk "$work/ver1.apk" 1 "1.0" 23
make_versioned_apk "$work/ver2.apk" 2 "2.0 beta" 23
make_versioned_apk "$work/ver3.apk" 3 "3.0" 30
start_sim ver --packages-file "$work/ver.txt" --versions-file "$work/ver-versions.txt" \
    --sdk-level 29 --free-space-bytes 3221225472
ver=127.0.0.1:$port_ver
"$adb" connect "$ver" >/dev/null
run -s "$ver" shell dumpsys package com.example.ver
check "dumpsys, not installed" all 'rc_is 0' 'out_has "Unable to find package: com.example.ver"' \
    '! out_has "Packages:"'
check "the shell got the words joined" \
    grep -qxF 'open shell,v2,raw:dumpsys package com.example.ver' "$work/ver.log"
run -s "$ver" install -r "$work/ver2.apk"
check "install version 2" all 'rc_is 0' 'out_has Success' \
    "grep -qxF 'com.example.ver versionCode=2 minSdk=23 targetSdk=29 versionName=2.0 beta' \
        '$work/ver-versions.txt'"
run -s "$ver" shell dumpsys package com.example.ver
check "dumpsys, installed" all 'rc_is 0' 'out_has "  Package [com.example.ver] ("' \
    'out_has "    versionCode=2 minSdk=23 targetSdk=29"' 'out_has "    versionName=2.0 beta"'
run -s "$ver" install -r "$work/ver1.apk"
check "downgrade refused" all 'rc_is 1' \
    "err_has 'adb: failed to install $work/ver1.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]'" \
    "grep -qF 'com.example.ver versionCode=2 ' '$work/ver-versions.txt'"
run -s "$ver" install -r "$work/ver3.apk"
check "system too old" all 'rc_is 1' \
    "err_has 'Failure [INSTALL_FAILED_OLDER_SDK: Failed parse during installPackageLI: /data/app/vmdl.tmp/base.apk (at Binary XML file line #'" \
    "err_has '): Requires newer sdk version #30 (current version is #29)]'" \
    "grep -qF 'com.example.ver versionCode=2 ' '$work/ver-versions.txt'"
run -s "$ver" shell getprop ro.build.version.sdk
check "system level" all 'rc_is 0' 'out_is 29'
run -s "$ver" shell df -k /data
check "free space" all 'rc_is 0' 'out_has "Filesystem"' 'out_has " 3145728 "' 'out_has " /data"'

# The status's one shell, as the program asks it: the words after "shell" joined by the client.
start_sim battery --battery-level 42 --battery-charging --packages-file "$work/battery.txt"
battery=127.0.0.1:$port_battery
"$adb" connect "$battery" >/dev/null
run -s "$battery" shell dumpsys package com.example.none \; echo ::m1:: \; dumpsys battery \; \
    echo ::m2:: \; df -k /data
check "three answers in one shell" all 'rc_is 0' 'out_has "Unable to find package: com.example.none"' \
    'out_has "::m1::"' 'out_has "  level: 42"' 'out_has "  status: 2"' 'out_has "  USB powered: true"' \
    'out_has "::m2::"' 'out_has " /data"'
check "the client sends one line with its semicolons" grep -qxF \
    'open shell,v2,raw:dumpsys package com.example.none ; echo ::m1:: ; dumpsys battery ; echo ::m2:: ; df -k /data' \
    "$work/battery.log"
run -s "$ver" shell dumpsys battery
check "on battery by default" all 'rc_is 0' 'out_has "  level: 78"' 'out_has "  status: 3"' \
    'out_has "  USB powered: false"'

size=$(stat -c %s "$work/ver1.apk")
start_sim full --free-space-bytes $((size - 1)) --packages-file "$work/full.txt"
start_sim tight --free-space-bytes $((2 * size - 1)) --packages-file "$work/tight.txt"
start_sim liar --success-without-install --packages-file "$work/liar.txt"
for name in full tight liar; do "$adb" connect "127.0.0.1:$(eval echo \$port_$name)" >/dev/null; done
run -s "127.0.0.1:$port_full" install -r "$work/ver1.apk"
check "no room for the package: refused before its bytes" all 'rc_is 1' \
    'err_has "Exception occurred while executing:"' \
    'err_has "java.io.IOException: Requested internal only, but not enough space"' \
    "test ! -s '$work/full.txt'"
run -s "127.0.0.1:$port_tight" install -r "$work/ver1.apk"
check "no room to unpack it: refused after" all 'rc_is 1' \
    'err_has "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"' "test ! -s '$work/tight.txt'"
run -s "127.0.0.1:$port_liar" install -r "$work/ver1.apk"
check "a Success that changes nothing" all 'rc_is 0' 'out_has Success' "test ! -s '$work/liar.txt'"

start_sim hangup --drop-during-uninstall --packages-file "$work/hangup.txt"
"$adb" connect "127.0.0.1:$port_hangup" >/dev/null
"$adb" -s "127.0.0.1:$port_hangup" install -r "$apk" >/dev/null
run -s "127.0.0.1:$port_hangup" uninstall "$package"
check "a removal whose answer never comes" all 'rc_is 0' 'out_is ""' \
    "grep -qxF '$package' '$work/hangup.txt'" "grep -qx 'drop connection' '$work/hangup.log'"
exec 4>&-

"$adb" kill-server >/dev/null 2>&1
for pid in "${pids[@]}"; do kill "$pid"; done
clean=1
for pid in "${pids[@]}"; do wait "$pid" || clean=; done
pids=()
check "the sims exit cleanly on SIGTERM" test -n "$clean"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
