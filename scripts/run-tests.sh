#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests in a
# release build, then the whole suite again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh

echo "== Release build and tests"
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure -j 2

echo "== ThreadSanitizer build and tests"
scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARROWIN_SANITIZER=thread \
    -DTARROWIN_BUILD_BENCHMARKS=OFF -DTARROWIN_BUILD_VALIDATOR=OFF -DTARROWIN_BUILD_RENDERER=OFF -- TarrowinTests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build-tsan --output-on-failure -j 2

fuzz_seconds=${TARROWIN_FUZZ_SECONDS:-180}
echo "== Fuzzing the state reader ($fuzz_seconds s)"
scripts/run-fuzzer.sh "$fuzz_seconds"

echo "All tests passed."
