#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the program.
# Usage: tools/install-deps.sh [--test]
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev
    qtbase5-dev qtbase5-dev-tools
    # The adb client that ships in libexec/, and udev rules so that a user may reach the headset.
    adb android-sdk-platform-tools-common
    # The placeholder viewer package.
    aapt zipalign apksigner android-framework-res openjdk-17-jre-headless
    # Inflates the shipped viewer package's manifest out of its zip.
    zlib1g-dev
    # The screens' dpi, read from X before the toolkit starts.
    libxcb1-dev libxcb-randr0-dev
    # The demo pads its package to a size whose progress can be seen.
    zip
)
if [ "${1:-}" = "--test" ]; then
    packages+=(xvfb xauth xdotool x11-utils clang libclang-rt-14-dev lintian desktop-file-utils zip
        # The window under a window manager, measured in screenshots; the desktop metadata.
        openbox imagemagick appstream
        # The command line's JSON lines, read back.
        jq)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
