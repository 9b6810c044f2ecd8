#!/usr/bin/env bash
# Runs the VST3 lifecycle rows, crafted saved states included, and the CLAP host
# test against a VST3 and a CLAP built with AddressSanitizer and UBSan. It reuses
# run-fuzzer.sh's clang tree (build-fuzz), which compiles the framework with both
# sanitizers already, so no other framework build is needed. Any sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh clang libclang-rt-dev libexpat1-dev

# Where builds share a machine, TARROWIN_BUILD_LOCK names the lock file they take turns with.
lock=()
[ -n "${TARROWIN_BUILD_LOCK:-}" ] && lock=(flock "$TARROWIN_BUILD_LOCK")

# The same options as run-fuzzer.sh, so the two share one configuration.
CC=clang CXX=clang++ "${lock[@]}" scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARROWIN_BUILD_FUZZERS=ON \
    -DTARROWIN_BUILD_TESTS=OFF -DTARROWIN_BUILD_BENCHMARKS=OFF -DTARROWIN_BUILD_VALIDATOR=OFF \
    -DTARROWIN_BUILD_RENDERER=OFF -- Tarrowin_VST3 Vst3LifecycleTests Tarrowin_CLAP ClapHostTests

export ASAN_OPTIONS="abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
build-fuzz/fuzz/vst3-lifecycle/Vst3LifecycleTests
build-fuzz/fuzz/clap-host/ClapHostTests
