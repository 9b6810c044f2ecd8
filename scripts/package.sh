#!/usr/bin/env bash
# Builds the Debian package tarrowin_<version>_<arch>.deb from a release build and
# prints its path. Install it with:  sudo apt install ./tarrowin_<version>_<arch>.deb
#
#   package.sh                for this machine (build/packages/)
#   package.sh --arch arm64   for arm64: on an arm64 machine as above; on x86-64
#                             cross-compiled in build-arm64/ (build-arm64/packages/)
set -euo pipefail
cd "$(dirname "$0")/.."

machine=$(dpkg --print-architecture)
arch=$machine
if [ "${1:-}" = --arch ] && [ $# -eq 2 ]; then
    arch=$2
elif [ $# -ne 0 ]; then
    echo "usage: $0 [--arch arm64]" >&2
    exit 2
fi

scripts/install-dependencies.sh
# Hardened as Debian's own packages are, also in a tree once configured without.
if [ "$arch" = "$machine" ]; then
    build=build
    scripts/build.sh release -DTARROWIN_HARDENING=ON
elif [ "$arch" = arm64 ] && [ "$machine" = amd64 ]; then
    # Against Debian's arm64 libraries, unpacked beside the tree; the programs
    # the build runs (preset and turtle writers, the manual page) run under qemu.
    # The tree of the tests' arm64 stage (the arm64 preset).
    build=build-arm64
    scripts/build.sh arm64 -DTARROWIN_HARDENING=ON
else
    echo "Packages for $arch are built on $arch, or for arm64 on x86-64 (amd64); this is $machine." >&2
    exit 2
fi

out="$PWD/$build/packages"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" > "$build/package.log" 2>&1 || { cat "$build/package.log"; exit 1; }
ls "$out"/tarrowin_*_"$arch".deb
