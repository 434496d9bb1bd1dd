#!/usr/bin/env bash
# Builds the .deb, unpacks it into a scratch root, checks what it installs and declares, and
# starts the program through the packaged launcher.
# Usage: test_package.sh CPACK_CONFIG VIEWER_APK
set -euo pipefail

cpack_config=$1
viewer_apk=$2
name=vormix-oculus-quest
prefix=/opt/$name
work=$(mktemp -d)
app_pid=

cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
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

lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }

[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "package name is not $name"
depends=$(dpkg-deb -f "$deb" Depends)
grep -Eq '(^|, )adb(,|$| )' <<<"$depends" || fail "Depends lacks adb: $depends"
grep -Eq '(^|, |\| )libqt5widgets5( |,|$)' <<<"$depends" || fail "Depends lacks Qt 5 Widgets: $depends"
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
# The launcher's absolute target, taken inside the scratch root.
ln -s "$root$launcher_target" "$work/launcher"
(cd / && exec timeout 20 "$work/launcher") >"$work/program.log" 2>&1 &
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
echo "package $(basename "$deb") checked"
