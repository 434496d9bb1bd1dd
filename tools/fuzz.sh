#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each over a copy of its committed seeds, the
# given number of seconds shared out between them (default 60). Exits non-zero if any target
# found an input that breaks one of its properties or trips a sanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
total=${1:-60}
if ! [[ $total =~ ^[0-9]+$ ]] || ((total < 1)); then
    echo "usage: $0 [SECONDS_TOTAL]" >&2
    exit 2
fi

targets=(device_listing package_listing storage_root run_failure log_line tracking apk_manifest)
build=$top/build-fuzz
share=$((total / ${#targets[@]}))
((share >= 1)) || share=1

echo "=== Building the fuzz targets in $build"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORMIX_BUILD_TESTS=ON -DVORMIX_FUZZ=ON -DVORMIX_SANITIZE=OFF >/dev/null
# Only the fuzzers: the rest of the project is built and tested by tools/test.sh.
if ! cmake --build "$build" -j "$(nproc)" --target vormix_fuzzers; then
    echo "Build failed (tests/CMakeLists.txt must add the subdirectory fuzz)" >&2
    exit 1
fi

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8

echo "=== Fuzzing each target for ${share}s"
failed=0
summary=()
for name in "${targets[@]}"; do
    corpus=$build/fuzz-corpus/$name
    artifacts=$build/fuzz-artifacts/$name
    log=$build/fuzz-logs/$name.log
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    cp "$top/tests/fuzz/seeds/$name/"* "$corpus/"
    seeds=$(find "$corpus" -type f | wc -l)
    options=(-max_total_time="$share" -max_len=4096 -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$artifacts/")
    if [[ -f $top/tests/fuzz/dicts/$name.dict ]]; then
        options+=(-dict="$top/tests/fuzz/dicts/$name.dict")
    fi

    status=0
    "$build/tests/fuzz/fuzz_$name" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [[ -n $runs ]] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    inputs=$(find "$corpus" -type f | wc -l)
    line=$(printf '%-16s %10s executions  corpus %4d inputs (%d seeds)' "$name" "${runs:-0}" \
        "$inputs" "$seeds")
    if ((status != 0)); then
        failed=1
        reason=$(grep -m 1 -E 'property broken|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error' \
            "$log" || true)
        line+="  FAILED (exit $status): ${reason:-see log}"
        for crash in "$artifacts"/*; do
            [[ -e $crash ]] && line+=$'\n'"                 input: $crash"
        done
        line+=$'\n'"                 log:   $log"
    fi
    summary+=("$line")
    echo "$line"
done

echo "=== Summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
