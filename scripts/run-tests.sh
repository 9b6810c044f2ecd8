#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in a
# release build, on x86-64 the arm64 build under qemu-user against it, the unit
# tests again under ThreadSanitizer, then the unit tests once more against
# JUCE 8 when a copy of it is at hand.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, so slow stages show in the CI log.
stage_start=$SECONDS
stage() {
    [ -n "${stage_name:-}" ] && echo "-- $stage_name: $((SECONDS - stage_start)) s"
    stage_name=$1
    stage_start=$SECONDS
    [ -n "$stage_name" ] && echo "== $stage_name"
    return 0
}

stage "Installing what is missing"
scripts/install-dependencies.sh

stage "Release build and tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure -j 2

stage "arm64 cross-build and tests under qemu-user"
if [ "$(dpkg --print-architecture)" = amd64 ]; then
    scripts/run-arm64-tests.sh build
else
    echo "This machine is $(dpkg --print-architecture): the release stage above built and tested natively; no cross-build."
fi

stage "ThreadSanitizer build and tests"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARROWIN_SANITIZER=thread \
    -DTARROWIN_BUILD_BENCHMARKS=OFF -DTARROWIN_BUILD_VALIDATOR=OFF -DTARROWIN_BUILD_RENDERER=OFF -- TarrowinTests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure -j 2

stage "JUCE 8 build and unit tests"
juce8=${TARROWIN_JUCE8_DIR:-$(cd .. && pwd)/shared/juce-8.0.12}
if [ -f "$juce8/CMakeLists.txt" ]; then
    scripts/build.sh build-juce8 -DCMAKE_BUILD_TYPE=Release -DTARROWIN_JUCE_DIR="$juce8" \
        -DTARROWIN_BUILD_BENCHMARKS=OFF -DTARROWIN_BUILD_VALIDATOR=OFF -DTARROWIN_BUILD_RENDERER=OFF \
        -DTARROWIN_BUILD_END_TO_END_TESTS=OFF -- TarrowinTests ClapHostTests
    ctest --test-dir build-juce8 --output-on-failure -j 2
else
    echo "No JUCE 8 copy at $juce8 (set TARROWIN_JUCE8_DIR to one): skipping this stage."
fi

fuzz_seconds=${TARROWIN_FUZZ_SECONDS:-180}
stage "Fuzzing the state reader and the renderer's input ($fuzz_seconds s)"
scripts/run-fuzzer.sh "$fuzz_seconds"

stage "VST3 lifecycle and CLAP host test under AddressSanitizer"
scripts/run-vst3-lifecycle-asan.sh

stage ""
echo "All tests passed."
