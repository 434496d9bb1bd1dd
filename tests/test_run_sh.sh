#!/usr/bin/env bash
# tools/run.sh's arguments: --help tells the usage and builds and starts nothing, a wrong argument
# is an error with the usage, and the right ones go on to the build. The script runs from a copy of
# tools/ where install-deps.sh, the first step after the arguments, records that it ran and stops.
set -euo pipefail
source_tools=$(cd "$(dirname "$0")/../tools" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/top/tools" "$work/bin"
cp "$source_tools/run.sh" "$source_tools/demo-scenario.sh" "$work/top/tools/"
printf '#!/bin/sh\necho install-deps >>"%s"\nexit 1\n' "$work/ran" >"$work/top/tools/install-deps.sh"
# Anything else it might start records itself too.
for tool in cmake adb sudo apt-get; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$work/ran" >"$work/bin/$tool"
done
chmod 755 "$work/top/tools/install-deps.sh" "$work/bin/"*
scenarios=$("$source_tools/demo-scenario.sh" --list | cut -f1)

case_number=0
while read -r expected arguments; do
    case_number=$((case_number + 1))
    rm -f "$work/ran"
    read -r -a words <<<"$arguments"
    status=0
    PATH="$work/bin:$PATH" "$work/top/tools/run.sh" "${words[@]}" >"$work/out" 2>"$work/err" </dev/null ||
        status=$?
    case $expected in
    usage)
        [ "$status" -eq 0 ] || fail "run.sh $arguments ended with $status: $(cat "$work/err")"
        head -n1 "$work/out" | grep -q '^Usage: tools/run.sh' || fail "run.sh $arguments printed: $(cat "$work/out")"
        for scenario in $scenarios; do
            grep -q "^  $scenario " "$work/out" || fail "run.sh $arguments does not name the scenario $scenario"
        done
        [ ! -s "$work/ran" ] || fail "run.sh $arguments ran: $(cat "$work/ran")"
        ;;
    error)
        [ "$status" -eq 2 ] || fail "run.sh $arguments ended with $status, not 2"
        grep -q '^Usage: tools/run.sh' "$work/err" || fail "run.sh $arguments gave no usage: $(cat "$work/err")"
        [ ! -s "$work/out" ] || fail "run.sh $arguments printed on standard output: $(cat "$work/out")"
        [ ! -s "$work/ran" ] || fail "run.sh $arguments ran: $(cat "$work/ran")"
        ;;
    build)
        [ "$(cat "$work/ran" 2>/dev/null)" = install-deps ] ||
            fail "run.sh $arguments did not go on to the build: $(cat "$work/ran" 2>/dev/null) $(cat "$work/err")"
        ;;
    esac
done <<'CASES'
usage --help
usage -h
error --bogus
error --demo --bogus
error --demo no-such-scenario
error --demo full extra
error extra
build
build --demo
build --demo authorisation
build --demo unplugged
build --demo full
build --demo old-system
build --demo fleet
CASES
echo "tools/run.sh checked with $case_number argument lists"
