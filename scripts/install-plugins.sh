#!/usr/bin/env bash
# Builds the VST3, CLAP and LV2 plugins and installs them where Linux hosts look:
#   install-plugins.sh                  build, then install into ~/.vst3, ~/.clap and ~/.lv2
#   install-plugins.sh PREFIX           build, then install into PREFIX/lib/vst3, lib/clap and lib/lv2
#   install-plugins.sh --build-only     build only (as yourself, never as root through sudo)
#   install-plugins.sh --no-build [PREFIX]   install what was built, e.g.
#       sudo bash scripts/install-plugins.sh --no-build /usr/local
# with the factory presets: the LV2 ones inside the bundle, the VST3 preset files
# in ~/.vst3/presets/varevezovaved/Tarrowin or PREFIX/share/vst3/presets/varevezovaved/Tarrowin.
set -euo pipefail

usage() {
    echo "usage: $0 [--build-only | --no-build] [PREFIX]" >&2
    exit 2
}

build=yes
install=yes
prefix=
while [ $# -gt 0 ]; do
    case $1 in
        --build-only) install=no ;;
        --no-build) build=no ;;
        -h|--help) usage ;;
        -*) echo "Unknown option: $1" >&2; usage ;;
        *) [ -z "$prefix" ] || usage; prefix=$1 ;;
    esac
    shift
done
[ "$build" = yes ] || [ "$install" = yes ] || { echo "--build-only and --no-build together do nothing." >&2; usage; }
[ "$install" = yes ] || [ -z "$prefix" ] || { echo "--build-only installs nothing: a PREFIX makes no sense with it." >&2; usage; }
# A relative PREFIX is the caller's, not the checkout's.
[ -z "$prefix" ] || [[ $prefix = /* ]] || prefix="$PWD/$prefix"

cd "$(dirname "$0")/.."

# A build through sudo would leave files in build/ that their owner can no longer
# change (and compile as root): build as yourself, and only install with sudo.
if [ "$build" = yes ] && [ -n "${SUDO_USER:-}" ]; then
    {
        echo "Refusing to build through sudo: build/ would be left with files owned by $(id -un)."
        echo "Build as yourself, then install with sudo:"
        echo "    bash scripts/install-plugins.sh --build-only"
        echo "    sudo bash scripts/install-plugins.sh --no-build ${prefix:-/usr/local}"
        echo "or, for everything the Debian package holds (app, renderer, plugins, presets, manual pages):"
        echo "    ninja -C build"
        echo "    sudo cmake --install build --prefix ${prefix:-/usr/local} --component tarrowin"
    } >&2
    exit 1
fi
if [ "$install" = yes ] && [ -z "$prefix" ] && [ -n "${SUDO_USER:-}" ]; then
    echo "Under sudo the plugins would go into $HOME, not $SUDO_USER's folders." >&2
    echo "Give a PREFIX (sudo bash scripts/install-plugins.sh --no-build /usr/local)," >&2
    echo "or install for yourself without sudo (bash scripts/install-plugins.sh --no-build)." >&2
    exit 1
fi

if [ "$build" = yes ]; then
    scripts/install-dependencies.sh
    scripts/build.sh release -- Tarrowin_VST3 Tarrowin_LV2 TarrowinVst3Presets
    # The CLAP target exists only where its sources could be had (the configure says why not).
    if ninja -C build -t targets all | grep -q '^Tarrowin_CLAP:'; then
        ninja -C build Tarrowin_CLAP
    fi
fi
[ "$install" = yes ] || { echo "Built; install with: sudo bash scripts/install-plugins.sh --no-build /usr/local"; exit 0; }

artefacts=build/Tarrowin_artefacts/Release
for built in "$artefacts/VST3/Tarrowin.vst3" "$artefacts/LV2/Tarrowin.lv2" build/presets/vst3; do
    if [ ! -e "$built" ]; then
        echo "Nothing to install: $built is not built. Build it first: bash scripts/install-plugins.sh --build-only" >&2
        exit 1
    fi
done

if [ -n "$prefix" ]; then
    vst3_dir="$prefix/lib/vst3"
    lv2_dir="$prefix/lib/lv2"
    clap_dir="$prefix/lib/clap"
    vst3_presets="$prefix/share/vst3/presets/varevezovaved/Tarrowin"
else
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    clap_dir="$HOME/.clap"
    vst3_presets="$HOME/.vst3/presets/varevezovaved/Tarrowin"
fi

# Every folder is checked before anything is copied, so a refused install copies nothing.
folders=("$vst3_dir" "$lv2_dir" "$vst3_presets")
[ ! -f "$artefacts/CLAP/Tarrowin.clap" ] || folders+=("$clap_dir")
for dir in "${folders[@]}"; do
    if ! mkdir -p "$dir" 2>/dev/null || [ ! -w "$dir" ]; then
        echo "Cannot write into $dir." >&2
        [ -z "$prefix" ] || echo "Install there as root: sudo bash scripts/install-plugins.sh --no-build $prefix" >&2
        exit 1
    fi
done

install_bundle() {
    local bundle=$1 destination=$2
    rm -rf "${destination:?}/$(basename "$bundle")"
    cp -r "$bundle" "$destination/"
    echo "Installed $destination/$(basename "$bundle")"
}

install_bundle "$artefacts/VST3/Tarrowin.vst3" "$vst3_dir"
install_bundle "$artefacts/LV2/Tarrowin.lv2" "$lv2_dir"

# A CLAP is one file, not a folder.
if [ -f "$artefacts/CLAP/Tarrowin.clap" ]; then
    install -m 644 "$artefacts/CLAP/Tarrowin.clap" "$clap_dir/Tarrowin.clap"
    echo "Installed $clap_dir/Tarrowin.clap"
else
    echo "No CLAP plugin was built (see build/configure.log): not installed"
fi

# Only the factory presets are replaced: presets a user saved beside them stay.
cp build/presets/vst3/*.vstpreset "$vst3_presets/"
echo "Installed the VST3 factory presets in $vst3_presets"
