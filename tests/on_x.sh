#!/usr/bin/env bash
# Runs a Qt test program on an X display of its own instead of offscreen, where glyphs are drawn
# with the X server's fonts and hinting, as a person sees them.
# Usage: on_x.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
. "$(dirname "$0")/../tools/xdisplay.sh"
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'xdisplay_stop; rm -rf "$runtime"' EXIT
xdisplay_start --dpi 96 --screen 1920x1080 || exit 1
# As the program starts: without the X GL integration it does not use.
QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=none XDG_RUNTIME_DIR=$runtime "$@"
