#!/usr/bin/env bash
# Installs what is missing, then builds and tests every tree of CMakePresets.json,
# one workflow preset a stage: the whole suite in the release tree; on x86-64 the
# arm64 cross-build under qemu-user against it; the unit tests and the VST3,
# CLAP and LV2 host tests under ThreadSanitizer; the unit tests and the CLAP host test against JUCE 8 when a
# copy of it is at hand; the fuzz targets for a while; the VST3 and CLAP host
# tests under AddressSanitizer. Any stage runs alone with
#   cmake --workflow --preset NAME
#
# Every stage has a time limit, as every test has: a stage that overruns it is
# stopped and fails under its name, so a run can never hang.
#
# Environment: TARROWIN_JUCE8_DIR (a JUCE 8 checkout, default ../shared/juce-8.0.12),
# TARROWIN_FUZZ_SECONDS (how long each fuzz target runs, default 90).
set -euo pipefail
cd "$(dirname "$0")/.."

# As many jobs as this process has CPUs (nproc counts those it may run on), fewer
# where memory is short: a framework compile takes up to about 2 GB.
memory_jobs=$(( $(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo) / (2 * 1024 * 1024) ))
jobs=$(nproc)
[ "$memory_jobs" -lt "$jobs" ] && jobs=$memory_jobs
[ "$jobs" -ge 1 ] || jobs=1
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
echo "Building and testing with $jobs jobs"

stage_times=()
# stage NAME LIMIT_SECONDS COMMAND...: runs the command (its whole process group
# stopped when it overruns), and says how long it took.
stage() {
    local name=$1 limit=$2 start=$SECONDS status=0
    shift 2
    echo "== $name (at most $limit s)"
    timeout -k 60 "$limit" "$@" || status=$?
    stage_times+=("$(printf '%-8s %5d s' "$name" $((SECONDS - start)))")
    echo "-- $name: $((SECONDS - start)) s"
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        echo "FAILED: the $name stage overran its $limit s and was stopped" >&2
        exit 1
    elif [ "$status" -ne 0 ]; then
        echo "FAILED: the $name stage (exit status $status)" >&2
        exit "$status"
    fi
}

stage install 1200 scripts/install-dependencies.sh

stage release 2700 cmake --workflow --preset release

if [ "$(dpkg --print-architecture)" = amd64 ]; then
    stage arm64 2700 cmake --workflow --preset arm64
else
    echo "This machine is $(dpkg --print-architecture): the release stage built and tested natively; no cross-build."
fi

stage tsan 1800 cmake --workflow --preset tsan

juce8=${TARROWIN_JUCE8_DIR:-$(cd .. && pwd)/shared/juce-8.0.12}
if [ ! -f "$juce8/CMakeLists.txt" ]; then
    echo "No JUCE 8 copy at $juce8 (set TARROWIN_JUCE8_DIR to one): skipping the juce8 stage."
elif [ -n "${TARROWIN_JUCE8_DIR:-}" ]; then
    # The preset's own steps, with another copy of the framework.
    stage juce8 1800 bash -c 'cmake --preset juce8 -DTARROWIN_JUCE_DIR="$0" > /dev/null &&
                              cmake --build --preset juce8 && ctest --preset juce8' "$juce8"
else
    stage juce8 1800 cmake --workflow --preset juce8
fi

# How long each fuzz target runs is kept in the fuzz tree's cache, which the
# workflow's configure leaves as it is.
stage fuzz 2400 bash -c 'cmake --preset fuzz -DTARROWIN_FUZZ_SECONDS="$0" > /dev/null &&
                         cmake --workflow --preset fuzz' "${TARROWIN_FUZZ_SECONDS:-90}"

stage asan 1200 cmake --workflow --preset asan

echo "Stage times:"
printf '  %s\n' "${stage_times[@]}"
echo "All tests passed."
