#!/usr/bin/env bash
# Unpacks Debian's arm64 builds of the libraries Tarrowin links, and of the C
# library, into one folder: the system root that cmake/toolchains/aarch64-linux-gnu.cmake
# compiles against and qemu-user runs the programs with.
#   make-arm64-sysroot.sh [DIR]        (default: build-arm64/sysroot)
#
# Not multiarch (dpkg --add-architecture arm64, then apt-get install libfoo-dev:arm64):
# multiarch wants the amd64 and arm64 copies of a library at the same version, so it
# upgrades the machine's own libraries to the archive's versions first. Unpacked
# here, the packages change nothing on the machine, need no root, and go with the
# build folder. The apt lists and the downloaded packages are kept beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/library-packages.sh

root=$(realpath -m "${1:-build-arm64/sysroot}")
apt_dir=$root-apt
packages=("${library_packages[@]}" libc6-dev)

# Already made from the same list: nothing to do (apt-get update is what takes time).
if [ "$(cat "$root/.packages" 2>/dev/null)" = "${packages[*]}" ]; then
    exit 0
fi

# apt with lists, cache and package database of its own (an empty one: every
# dependency is downloaded), for arm64 only, from the machine's sources.
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: > "$apt_dir/status"
rm -f "$apt_dir"/cache/archives/*.deb
apt=(apt-get -qq
    -o APT::Architecture=arm64 -o APT::Architectures=arm64
    -o Dir::State="$apt_dir" -o Dir::State::status="$apt_dir/status" -o Dir::Cache="$apt_dir/cache"
    -o Debug::NoLocking=true -o APT::Sandbox::User="$(id -un)")
echo "Downloading the arm64 libraries into $root"
"${apt[@]}" update
"${apt[@]}" install --download-only --no-install-recommends -y "${packages[@]}" > /dev/null

rm -rf "$root"
mkdir -p "$root"
for deb in "$apt_dir"/cache/archives/*.deb; do
    dpkg-deb -x "$deb" "$root"
done

# Links to absolute paths (libz.so -> /lib/...) would point out of the folder.
find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfnr "$root$(readlink "$link")" "$link"
done

echo "${packages[*]}" > "$root/.packages"
