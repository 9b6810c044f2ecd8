#!/usr/bin/env bash
# Installs what building and testing Tarrowin needs on Debian 12, or, given
# package names, just those (for scripts that need something more). Does nothing
# when everything is already there.
set -euo pipefail

source "$(dirname "$0")/library-packages.sh"

packages=("$@")
[ $# -gt 0 ] || packages=(
    cmake ninja-build ccache pkg-config g++ git patch
    juce-modules-source
    "${library_packages[@]}"
    fonts-dejavu-core xvfb x11-utils jackd2 jalv lilv-utils
    sordi
    librsvg2-bin dpkg-dev file fakeroot lintian devscripts appstream desktop-file-utils imagemagick man-db
    parallel sox
    ardour qtractor
    clang libclang-rt-dev
)

# The tests cross-build for arm64 on x86-64 and run the result under qemu-user,
# the package's from a root of arm64 packages that debootstrap unpacks.
if [ $# -eq 0 ] && [ "$(dpkg --print-architecture)" = amd64 ]; then
    packages+=(g++-aarch64-linux-gnu qemu-user debootstrap)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
