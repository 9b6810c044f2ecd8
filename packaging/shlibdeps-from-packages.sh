#!/usr/bin/env bash
# dpkg-shlibdeps for a package cross-built against Debian packages unpacked into a
# folder (a sysroot) rather than installed on this machine. CPack runs it in place
# of dpkg-shlibdeps, with the same arguments after the first three:
#
#   shlibdeps-from-packages.sh ARCH DEBS TREES [dpkg-shlibdeps arguments...]
#
# dpkg-shlibdeps looks up which package holds a library, and that package's symbols
# file (the lowest version that gives each symbol), in the machine's dpkg database,
# which knows nothing of the sysroot. It also searches the package build trees named
# with -S and reads their DEBIAN/symbols and DEBIAN/shlibs. So every package in the
# folder DEBS that has such a file, the libraries' packages, is unpacked as a tree
# of its own under TREES, and the dependencies come out as a native build's would:
# each library's package, at the lowest version with every symbol used.
set -euo pipefail

arch=$1
debs=$2
trees=$3
shift 3

# Unpacked again only when the set of packages changes.
listing=$(cd "$debs" && ls -- *.deb)
if [ "$listing" != "$(cat "$trees/.debs" 2> /dev/null)" ]; then
    rm -rf "$trees"
    mkdir -p "$trees"
    for deb in "$debs"/*.deb; do
        if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -xE '\./(symbols|shlibs)' > /dev/null; then
            dpkg-deb -R "$deb" "$trees/$(dpkg-deb -f "$deb" Package)"
        fi
    done
    printf '%s\n' "$listing" > "$trees/.debs"
fi

search=()
for tree in "$trees"/*/; do
    search+=("-S${tree%/}")
done

# The host architecture chooses the libraries' folder (/usr/lib/<triplet>) and the
# objdump that reads the binaries.
DEB_HOST_ARCH=$arch exec dpkg-shlibdeps "${search[@]}" "$@"
