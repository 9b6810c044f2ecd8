# Sourced by the package tests: makes the package from a built tree's CPack
# configuration into $work/out and checks its file name for ARCH. Sets deb and
# version, and gives the tests fail and as_root.

fail() {
    echo "FAIL: $*"
    exit 1
}

# dpkg insists on root to install files as root; fakeroot pretends it for a user.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(fakeroot)
fi

make_package() {
    local arch=$1
    echo "== Making the package"
    cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
    deb=$(ls "$work"/out/tarrowin_*.deb)
    version=$(dpkg-deb -f "$deb" Version)
    [ "$(basename "$deb")" = "tarrowin_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"
}
