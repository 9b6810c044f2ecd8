#!/usr/bin/env bash
# Makes the Debian package from a cross-compiled tree (arm64 on x86-64) and checks
# it without the target's hardware: its name, architecture and dependencies, and
# lintian; then installs it with dpkg into a root of the target's own Debian
# packages, the ones its Depends names and theirs (debootstrap's first stage
# downloads and unpacks them, which needs no emulator), runs the installed
# renderer from that root under qemu-user, and purges it again.
#
#   cross-debian-package.sh BUILD_DIR ARCH EMULATOR
# with ARCH the package's Debian architecture (arm64), EMULATOR qemu-user's
# program for it (qemu-aarch64). The packages are downloaded from
# TARROWIN_DEBIAN_MIRROR (default http://deb.debian.org/debian) and kept in
# BUILD_DIR/packaging/debootstrap-cache.
set -euo pipefail

build=$(realpath "$1")
arch=$2
emulator=$3

source "$(dirname "$0")/../end-to-end/session.sh"
require_tools "dpkg-dev lintian devscripts debootstrap qemu-user fakeroot" \
    cpack dpkg-deb lintian hardening-check debootstrap "$emulator" fakeroot

source "$(dirname "$0")/make-package.sh"
make_package "$arch"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture is $(dpkg-deb -f "$deb" Architecture), not $arch"
echo "PASS $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ "$depends" == *libc6* && "$depends" == *libasound2* && "$depends" == *libsndfile1* ]] \
    || fail "Depends was not worked out from the $arch binaries"

echo "== lintian"
# binary-from-other-architecture among its errors: every binary is for $arch.
lintian --fail-on error -I "$deb" 2>&1 | tee "$work/lintian.log" || fail "lintian reports errors"
! grep -q "hardening-" "$work/lintian.log" || fail "lintian finds a binary built without hardening"
echo "PASS lintian reports no errors and no hardening tag"

echo "== A root of $arch packages: those the package depends on, and theirs"
# Their names, without versions or alternatives.
included=$(sed -E 's/ *\([^)]*\)//g; s/ *\|[^,]*//g; s/ //g' <<< "$depends")
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
cache="$build/packaging/debootstrap-cache"
mkdir -p "$cache"
root="$work/root"
"${as_root[@]}" debootstrap --foreign --arch "$arch" --variant=minbase --cache-dir="$cache" --include="$included" \
    "$suite" "$root" "${TARROWIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}" > "$work/debootstrap.log" 2>&1 \
    || { tail -n 30 "$work/debootstrap.log"; fail "debootstrap could not fetch $included for $arch"; }

# The first stage unpacks only the base system; the rest is done here, and every
# package is recorded as installed, with its files, in the root's own dpkg
# database, so that dpkg checks the package's Depends and files against them.
admin="$root/var/lib/dpkg"
: > "$admin/status"
while read -r package path; do
    archive="$root$path"
    dpkg-deb -x "$archive" "$root"
    { dpkg-deb -f "$archive"; echo "Status: install ok installed"; echo; } >> "$admin/status"
    if [ "$(dpkg-deb -f "$archive" Multi-Arch)" = same ]; then
        package+=":$(dpkg-deb -f "$archive" Architecture)"
    fi
    dpkg-deb --fsys-tarfile "$archive" | tar -t | sed -E 's|^\./$|/.|; s|^\.||; s|(.)/$|\1|' > "$admin/info/$package.list"
done < "$root/debootstrap/debpaths"
echo "PASS $(wc -l < "$root/debootstrap/debpaths") $arch packages unpacked"

echo "== Installing"
dpkg_root=("${as_root[@]}" dpkg --root="$root" --force-not-root --force-script-chrootless --log="$work/dpkg.log")
"${dpkg_root[@]}" --add-architecture "$arch"
(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort) > "$work/before"
"${dpkg_root[@]}" --install "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg --install failed"; }

usr="$root/usr"
for file in bin/tarrowin bin/tarrowin-render lib/lv2/Tarrowin.lv2/manifest.ttl \
            share/man/man1/tarrowin-render.1.gz share/doc/tarrowin/copyright; do
    [ -f "$usr/$file" ] || fail "/usr/$file is not installed"
done
cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2> /dev/null)
[ -f "$usr/lib/vst3/Tarrowin.vst3/Contents/$cpu-linux/Tarrowin.so" ] || fail "the VST3 bundle has no Contents/$cpu-linux/Tarrowin.so"

# Every program and plugin of the package, whatever the formats it ships.
binaries=()
while read -r path; do
    file="$root$path"
    if [ -f "$file" ] && cmp -s -n 4 "$file" <(printf '\177ELF'); then
        binaries+=("$file")
    fi
done < <("${dpkg_root[@]}" --listfiles tarrowin)
[ ${#binaries[@]} -ge 4 ] || fail "only ${#binaries[@]} binaries installed"

# The root's own dynamic loader lists what each binary loads, as ldd would there.
loader=$(cd "$root" && ls lib/ld-linux-*.so.* | head -n 1)
for object in "${binaries[@]}"; do
    "$emulator" -L "$root" "$root/$loader" --list "$object" > "$work/ld.log" 2>&1 || { cat "$work/ld.log"; fail "the loader cannot load ${object#"$root"}"; }
    ! grep "not found" "$work/ld.log" || fail "${object#"$root"} needs a library that no package it depends on holds"
done
echo "PASS installed; its ${#binaries[@]} binaries find their libraries in the packages it depends on"

echo "== Hardening"
# Control-flow marking is left out as on x86-64 (its check reads only x86 notes).
for object in "${binaries[@]}"; do
    hardening-check --nocfprotection "$object" > "$work/hardening.log" 2>&1 \
        || { cat "$work/hardening.log"; fail "hardening-check ${object#"$root"}"; }
done
echo "PASS hardening-check on the programs and the plugins"

echo "== The installed renderer under $emulator"
run=("$emulator" -L "$root" "$usr/bin/tarrowin-render")
"${run[@]}" --list-presets > "$work/presets.txt" || fail "tarrowin-render --list-presets"
presets=$(awk 'NR % 2 == 1' "$work/presets.txt" | wc -l)
[ "$presets" -ge 12 ] || fail "tarrowin-render lists $presets presets"
first=$(head -n 1 "$work/presets.txt" | sed -E 's/  +.*//')
"${run[@]}" --quiet --preset "$first" --impulse "$work/ir.flac" --seconds 0.25 || fail "rendering \"$first\" to FLAC"
[ -s "$work/ir.flac" ] || fail "the render wrote nothing"
echo "PASS tarrowin-render lists $presets presets and renders \"$first\""

echo "== Removing"
"${dpkg_root[@]}" --purge tarrowin > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge failed"; }
(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort) > "$work/after"
diff "$work/before" "$work/after" || fail "purging leaves the root otherwise than it was"
echo "PASS purging leaves the root as it was"
