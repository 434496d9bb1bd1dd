#!/usr/bin/env bash
# Builds the .deb, unpacks it into a scratch root, checks what it installs and declares, and
# starts the program through the packaged launcher.
# Usage: test_package.sh CPACK_CONFIG VIEWER_APK
set -euo pipefail
. "$(dirname "$0")/../../tools/xdisplay.sh"

cpack_config=$1
viewer_apk=$2
name=vormix-oculus-quest
prefix=/opt/$name
work=$(mktemp -d)
app_pid=

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    xdisplay_stop
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Its own output folder, so that CPack's staging never meets another run's.
cpack -G DEB --config "$cpack_config" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

# Not a tag at any level, pedantic and informational ones too; its note about running as root
# goes to standard error.
lintian -I --pedantic "$deb" >"$work/lintian.log" 2>"$work/lintian.err" ||
    { cat "$work/lintian.log" "$work/lintian.err" >&2; fail "lintian failed"; }
[ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log" >&2; fail "lintian reports tags"; }

[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name is not $name"
depends=$(dpkg-deb -f "$deb" Depends)
grep -Eq '(^|, )adb(,|$| )' <<<"$depends" || fail "Depends lacks adb: $depends"
grep -Eq '(^|, |\| )libqt5widgets5( |,|$)' <<<"$depends" || fail "Depends lacks Qt 5 Widgets: $depends"
# Each package once: a library named by hand beside the one SHLIBDEPS finds stands twice.
depended=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/^ *([^ (]+).*/\1/' | sort)
grep -qx zlib1g <<<"$depended" || fail "Depends lacks zlib1g: $depends"
twice=$(uniq -d <<<"$depended")
[ -z "$twice" ] || fail "Depends names ${twice//$'\n'/ } more than once: $depends"
# The udev rules for Android devices that the README's Linux step relies on.
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -Eq '(^|, )android-sdk-platform-tools-common(,|$| )' <<<"$recommends" ||
    fail "Recommends lacks the udev rules for Android devices: $recommends"

root=$work/root
dpkg-deb -x "$deb" "$root"

# The delivered folder.
[ -x "$root$prefix/bin/VormixOculusQuest" ] && [ ! -L "$root$prefix/bin/VormixOculusQuest" ] ||
    fail "$prefix/bin/VormixOculusQuest is not an executable file"
[ -L "$root$prefix/libexec/adb" ] && [ "$(readlink "$root$prefix/libexec/adb")" = /usr/bin/adb ] ||
    fail "$prefix/libexec/adb is not a link to /usr/bin/adb"
cmp -s "$viewer_apk" "$root$prefix/Resources/VormixVRViewer.apk" ||
    fail "$prefix/Resources/VormixVRViewer.apk is not the viewer package that was built"

# The launcher: absolute, as Debian wants for a link from /usr into /opt.
launcher_target=$(readlink "$root/usr/bin/$name") || fail "/usr/bin/$name is not a link"
[ "$launcher_target" = "$prefix/bin/VormixOculusQuest" ] ||
    fail "/usr/bin/$name points to $launcher_target"

# The menu entry and the icon it names, square and as large as its folder says.
desktop=$root/usr/share/applications/$name.desktop
desktop-file-validate "$desktop" >"$work/validate.log" 2>&1 ||
    { cat "$work/validate.log" >&2; fail "desktop-file-validate rejects $name.desktop"; }
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "$name" ] || fail "Exec is not the launcher: $(entry Exec)"
[ "$(entry Terminal)" = false ] && [ "$(entry Categories)" = "Utility;" ] ||
    fail "Terminal or Categories wrong"
icons=0
for dir in "$root"/usr/share/icons/hicolor/*x*/apps; do
    icon=$dir/$(entry Icon).png
    [ -f "$icon" ] || fail "no $icon"
    size=$(basename "$(dirname "$dir")")
    # Width and height are the big-endian words at bytes 16 and 20 of a PNG.
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
    width=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 ))
    height=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
    [ "${width}x${height}" = "$size" ] || fail "$icon is ${width}x${height} in $size"
    icons=$((icons + 1))
done
[ "$icons" -gt 0 ] || fail "no icon in the hicolor theme"

# The software centres' entry: valid, for this menu entry, with a screenshot and this release.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one metainfo file: ${metainfo[*]}"
appstreamcli validate --pedantic --no-net "${metainfo[0]}" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli rejects $(basename "${metainfo[0]}")"; }
[ "$(basename "${metainfo[0]}")" = "$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "${metainfo[0]}").metainfo.xml" ] ||
    fail "the metainfo file is not named after its id"
grep -q "<launchable type=\"desktop-id\">$name.desktop</launchable>" "${metainfo[0]}" ||
    fail "the metainfo does not launch $name.desktop"
grep -q '<screenshot type="default">' "${metainfo[0]}" || fail "the metainfo has no screenshot"
grep -q "<release version=\"$(dpkg-deb -f "$deb" Version)\"" "${metainfo[0]}" ||
    fail "the metainfo has no release $(dpkg-deb -f "$deb" Version)"

# Debian's documents; the changelog's latest entry is the packaged version.
doc=$root/usr/share/doc/$name
[ -s "$doc/copyright" ] || fail "no copyright file"
changelog_version=$(zcat "$doc/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
    fail "changelog is at ${changelog_version:-nothing}, package at $(dpkg-deb -f "$deb" Version)"

# The headset's udev rule: where Debian 12's udev reads the rules of packages, numbered before
# 73-seat-late.rules, which turns the "uaccess" tag into access for the user at the seat.
rules_dir=/usr/lib/udev/rules.d
rules=("$root$rules_dir"/*.rules)
[ ${#rules[@]} -eq 1 ] && [ -f "${rules[0]}" ] || fail "expected one udev rules file in $rules_dir: ${rules[*]}"
rule_name=$(basename "${rules[0]}")
[[ "$rule_name" < 73-seat-late.rules ]] || fail "$rule_name sorts after 73-seat-late.rules"
mapfile -t rule_lines < <(grep -Ev '^[[:space:]]*(#|$)' "${rules[0]}")
[ ${#rule_lines[@]} -eq 1 ] || fail "expected one rule in $rule_name: ${rule_lines[*]}"
rule=${rule_lines[0]}
# udev's own check where it has one (udevadm verify, from systemd 253 on; Debian 12 has 252),
# else the rule's grammar: KEY or KEY{attribute}, an operator, a quoted value, comma-separated.
if udevadm verify --help >/dev/null 2>&1; then
    udevadm verify --no-summary "${rules[0]}" >"$work/udevadm.log" 2>&1 ||
        { cat "$work/udevadm.log" >&2; fail "udevadm verify rejects $rule_name"; }
    echo "udevadm verify accepts $rule_name"
else
    key='(ACTION|SUBSYSTEM|SUBSYSTEMS|KERNEL|DRIVER|ENV\{[A-Za-z0-9_]+\}|ATTR\{[A-Za-z0-9_]+\}|ATTRS\{[A-Za-z0-9_]+\}|TAG|MODE|GROUP)'
    assignment="$key(==|!=|=|\+=|-=|:=)\"[^\"]*\""
    grep -Eqx "$assignment(, *$assignment)*" <<<"$rule" || fail "not a udev rule: $rule"
    echo "no udevadm verify here: $rule_name checked against the rules' grammar"
fi
# Its keys, as udev reads them: the USB device (whose node adb opens, and whose property the list
# of its interfaces is), of the headset's vendor, with the adb interface; tagged for the seat.
declare -A rule_keys=()
rest=$rule
while [[ $rest =~ ^([A-Z]+(\{[A-Za-z0-9_]+\})?)(==|!=|=|\+=|-=|:=)\"([^\"]*)\"(,[[:space:]]*)?(.*)$ ]]; do
    rule_keys[${BASH_REMATCH[1]}]="${BASH_REMATCH[3]}${BASH_REMATCH[4]}"
    rest=${BASH_REMATCH[6]}
done
[ -z "$rest" ] || fail "the rule's end is not read as keys: $rest"
for expected in 'SUBSYSTEM ==usb' 'ENV{DEVTYPE} ==usb_device' 'ATTR{idVendor} ==2833' 'TAG +=uaccess'; do
    [ "${rule_keys[${expected%% *}]:-}" = "${expected#* }" ] ||
        fail "the rule's ${expected%% *} is '${rule_keys[${expected%% *}]:-}', not '${expected#* }': $rule"
done
# The interfaces' pattern, matched as udev matches (a glob), against lists as usb_id writes them
# (":CCSSPP:" for each interface's class, subclass and protocol).
interfaces_key='ENV{ID_USB_INTERFACES}'
[[ ${rule_keys[$interfaces_key]:-} == ==* ]] || fail "the rule does not match $interfaces_key: $rule"
interfaces=${rule_keys[$interfaces_key]#==}
while read -r list matches why; do
    # shellcheck disable=SC2053 # a glob on purpose, as udev's fnmatch
    if [[ $list == $interfaces ]]; then got=yes; else got=no; fi
    [ "$got" = "$matches" ] || fail "the rule's $interfaces matches $list: $got, not $matches ($why)"
done <<'LISTS'
:ff4201: yes adb alone
:ffff00:ff4201: yes file transfer, then adb
:ff4201:ffff00: yes adb, then file transfer
:ffff00: no file transfer only: USB debugging is off
:ff4203: no the boot loader's interface
:ff4200: no another protocol of the class
LISTS

# The maintainer scripts reload and trigger only the system's own udev. Each runs as a copy that
# sees processes of the test's own, in a folder of tools where ischroot and udevadm are stubs that
# record their calls, with nothing else on PATH than stat and grep.
control=$work/control
dpkg-deb -e "$deb" "$control"
for script in postinst postrm; do
    [ -x "$control/$script" ] || fail "no executable $script"
    sh -n "$control/$script" || fail "$script is not a shell script"
    grep -qx 'proc=/proc' "$control/$script" || fail "$script does not look for udev's daemon in /proc"
done
reload='udevadm control --reload-rules
udevadm trigger --subsystem-match=usb --attr-match=idVendor=2833'
shell=$(command -v sh)
case_number=0
while read -r script action chroot daemon expected why; do
    case_number=$((case_number + 1))
    place=$work/scripts/$case_number
    mkdir -p "$place/bin" "$place/proc/1" "$place/hostroot"
    sed "s|^proc=/proc\$|proc=$place/proc|" "$control/$script" >"$place/$script"
    for tool in stat grep; do ln -s "$(command -v "$tool")" "$place/bin/$tool"; done
    printf '#!/bin/sh\necho "udevadm $*" >>"%s"\n' "$place/calls" >"$place/bin/udevadm"
    if [ "$chroot" != missing ]; then
        printf '#!/bin/sh\necho ischroot >>"%s"\nexit %s\n' "$place/calls" "$chroot" >"$place/bin/ischroot"
    fi
    chmod 755 "$place/bin/"*
    echo init >"$place/proc/1/comm"
    ln -s / "$place/proc/1/root"
    case $daemon in
    ours | host)
        mkdir "$place/proc/77"
        echo systemd-udevd >"$place/proc/77/comm"
        if [ "$daemon" = ours ]; then ln -s / "$place/proc/77/root"; else ln -s "$place/hostroot" "$place/proc/77/root"; fi
        ;;
    esac
    PATH=$place/bin "$shell" "$place/$script" "$action" >"$place/out" 2>&1 ||
        { cat "$place/out" >&2; fail "$script $action failed ($why)"; }
    calls=$(grep '^udevadm ' "$place/calls" 2>/dev/null || true)
    [ "$expected" = reload ] && wanted=$reload || wanted=
    [ "$calls" = "$wanted" ] ||
        fail "$script $action ($why) ran '$calls' instead of '$wanted'; all calls: $(cat "$place/calls" 2>/dev/null)"
done <<'CASES'
postinst configure 1 ours reload the system's own udev
postrm remove 1 ours reload the system's own udev
postinst configure 0 ours none a chroot
postrm remove 0 ours none a chroot
postinst configure 2 ours none ischroot cannot tell
postrm remove 2 ours none ischroot cannot tell
postinst configure missing ours none no ischroot: cannot tell
postinst configure 1 none none a container with the host's /run and no udev of its own
postrm remove 1 none none a container with the host's /run and no udev of its own
postinst configure 1 host none the host's udev seen with another root
postrm remove 1 host none the host's udev seen with another root
postinst abort-upgrade 1 ours none not an installation
postrm upgrade 1 ours none not a removal
CASES
echo "postinst and postrm checked in $case_number set-ups"

# The user's help: the program's error lines name the manual page and the guide, and the package
# installs both, each with its troubleshooting.
pointer=$(grep -aoE 'in "man [a-z-]+" or in /usr/share/doc/[A-Za-z0-9/._-]+' "$root$prefix/bin/VormixOculusQuest" | head -n1)
[ -n "$pointer" ] || fail "the program's error lines name no help on the system"
man_name=$(sed -E 's/^in "man ([a-z-]+)".*/\1/' <<<"$pointer")
guide=$(sed -E 's/.* or in //' <<<"$pointer")
manual=$root/usr/share/man/man1/$man_name.1.gz
[ -f "$manual" ] || fail "the lines name man $man_name, which the package does not install"
zcat "$manual" | grep -q '^\.SH TROUBLESHOOTING' || fail "man $man_name has no TROUBLESHOOTING section"
zcat "$manual" | grep -q '70\\-vormix\\-oculus\\-quest.rules' || fail "man $man_name does not name the udev rule"
[ -f "$root$guide" ] || fail "the lines name $guide, which the package does not install"
grep -q '^## Troubleshooting' "$root$guide" || fail "$guide has no Troubleshooting section"
# The guide as the package holds it: no pictures, folders or scripts of the source folder, and its
# links lead to its own headings or to the web.
grep -nE '(^|[^A-Za-z])(docs|tools)/|<!--|!\[' "$root$guide" >&2 &&
    fail "$guide points at what the package does not hold (above)"
anchors=$(sed -n 's/^#\{1,6\} //p' "$root$guide" | tr 'A-Z' 'a-z' | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g')
while read -r target; do
    case $target in
    '') ;;
    '#'*) grep -qxF -- "${target#\#}" <<<"$anchors" || fail "$guide links to $target, a heading it lacks" ;;
    http://* | https://*) ;;
    *) fail "$guide links to $target, which the package does not hold" ;;
    esac
done < <(grep -oE '\]\([^)]*\)' "$root$guide" | sed -E 's/^\]\(//; s/\)$//' | sort -u)
echo "the error lines point to man $man_name and $guide"

# Started through the launcher, the program must find adb and the viewer package beside its
# real folder. The stand-in adb records how it was run and from where; the program runs
# "adb devices" once at start-up, from its own folder, which it also takes the package from
# (after "adb version", which tells the client's version to the check of the server).
rm "$root$prefix/libexec/adb"
cat >"$root$prefix/libexec/adb" <<'ADB'
#!/bin/sh
if [ "$*" = version ]; then
    printf 'Android Debug Bridge version 1.0.41\n'
    exit 0
fi
printf '%s|%s\n' "$*" "$(pwd -P)" >>"$(dirname "$0")/ran"
printf 'List of devices attached\n\n'
ADB
chmod 755 "$root$prefix/libexec/adb"
# The launcher's absolute target, taken inside the scratch root, by the name the menu entry starts
# it with: Qt names the window's class after it, and the entry's StartupWMClass must say the same.
mkdir "$work/bin"
launcher=$work/bin/$(entry Exec)
ln -s "$root$launcher_target" "$launcher"
# A runtime folder of its own: a copy of the program open on this machine holds the user's one.
mkdir -p -m 700 "$work/runtime"
xdisplay_start --screen 1024x768 || fail "no X display"
(cd / && QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none XDG_RUNTIME_DIR="$work/runtime" \
    exec timeout 60 "$launcher") >"$work/program.log" 2>&1 &
app_pid=$!
record=$root$prefix/libexec/ran
for _ in $(seq 100); do
    [ -s "$record" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$record" ] || { cat "$work/program.log" >&2; fail "the program did not run libexec/adb"; }
kill -0 "$app_pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program did not keep running"; }
expected="devices|$(cd "$root$prefix/bin" && pwd -P)"
[ "$(head -n1 "$record")" = "$expected" ] ||
    fail "adb was run as '$(head -n1 "$record")', expected '$expected'"
[ -f "$root$prefix/bin/../Resources/VormixVRViewer.apk" ] || fail "no package beside that folder"
window=
deadline=$((SECONDS + 20))
until window=$(xdotool search --onlyvisible --name '^Vormix Oculus Quest$' 2>/dev/null | head -n1) &&
    [ -n "$window" ]; do
    [ $SECONDS -lt $deadline ] || { cat "$work/program.log" >&2; fail "no window on the display"; }
    sleep 0.1
done
wm_class=$(xprop -id "$window" WM_CLASS | sed -nE 's/^WM_CLASS\(STRING\) = "[^"]*", "([^"]*)"$/\1/p')
[ -n "$wm_class" ] && [ "$wm_class" = "$(entry StartupWMClass)" ] ||
    fail "the window's class is '$wm_class', the menu entry's StartupWMClass '$(entry StartupWMClass)'"
echo "the window started as $(entry Exec) has the class $wm_class"
echo "package $(basename "$deb") checked"
