#!/usr/bin/env bash
# Builds the Debian package tarrowin_<version>_<arch>.deb from a release build and
# prints its path. Install it with:  sudo apt install ./tarrowin_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
# Hardened as Debian's own packages are, also in a tree once configured without.
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DTARROWIN_HARDENING=ON

out="$PWD/build/packages"
rm -rf "$out"
cpack --config build/CPackConfig.cmake -B "$out" > build/package.log 2>&1 || { cat build/package.log; exit 1; }
ls "$out"/tarrowin_*.deb
