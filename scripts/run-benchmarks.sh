#!/usr/bin/env bash
# Builds and runs the processBlock benchmark (stereo, 48 kHz, 512-sample blocks).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -- TarrowinBenchmarks
exec build/benchmarks/TarrowinBenchmarks "$@"
