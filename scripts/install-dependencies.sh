#!/usr/bin/env bash
# Installs what building and testing Tarrowin needs on Debian 12, or, given
# package names, just those (for scripts that need something more). Does nothing
# when everything is already there.
set -euo pipefail

packages=("$@")
[ $# -gt 0 ] || packages=(
    cmake ninja-build ccache pkg-config g++ git patch
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev libxtst-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev libbenchmark-dev libhwy-dev libexpat1-dev
    libsndfile1-dev
    fonts-dejavu-core xvfb x11-utils jackd2 jalv lilv-utils liblilv-dev lv2-dev
    sordi
    librsvg2-bin dpkg-dev file fakeroot lintian devscripts appstream desktop-file-utils imagemagick man-db
    parallel sox
    ardour
)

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
