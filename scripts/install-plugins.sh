#!/usr/bin/env bash
# Builds the VST3, CLAP and LV2 plugins and installs them where Linux hosts look:
#   install-plugins.sh            -> ~/.vst3, ~/.clap and ~/.lv2 (for the current user)
#   install-plugins.sh PREFIX     -> PREFIX/lib/vst3, PREFIX/lib/clap and PREFIX/lib/lv2 (e.g. /usr/local)
# with the factory presets: the LV2 ones inside the bundle, the VST3 preset files
# in ~/.vst3/presets/varevezovaved/Tarrowin or PREFIX/share/vst3/presets/varevezovaved/Tarrowin.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -- Tarrowin_VST3 Tarrowin_LV2 TarrowinVst3Presets
# The CLAP target exists only where its sources could be had (the configure says why not).
if ninja -C build -t targets all | grep -q '^Tarrowin_CLAP:'; then
    ninja -C build Tarrowin_CLAP
fi

if [ $# -ge 1 ]; then
    vst3_dir="$1/lib/vst3"
    lv2_dir="$1/lib/lv2"
    clap_dir="$1/lib/clap"
    vst3_presets="$1/share/vst3/presets/varevezovaved/Tarrowin"
else
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    clap_dir="$HOME/.clap"
    vst3_presets="$HOME/.vst3/presets/varevezovaved/Tarrowin"
fi

artefacts=build/Tarrowin_artefacts/Release

install_bundle() {
    local bundle=$1 destination=$2
    mkdir -p "$destination"
    rm -rf "${destination:?}/$(basename "$bundle")"
    cp -r "$bundle" "$destination/"
    echo "Installed $destination/$(basename "$bundle")"
}

install_bundle "$artefacts/VST3/Tarrowin.vst3" "$vst3_dir"
install_bundle "$artefacts/LV2/Tarrowin.lv2" "$lv2_dir"

# A CLAP is one file, not a folder.
if [ -f "$artefacts/CLAP/Tarrowin.clap" ]; then
    mkdir -p "$clap_dir"
    install -m 644 "$artefacts/CLAP/Tarrowin.clap" "$clap_dir/Tarrowin.clap"
    echo "Installed $clap_dir/Tarrowin.clap"
else
    echo "No CLAP plugin was built (see build/configure.log): not installed"
fi

# Only the factory presets are replaced: presets a user saved beside them stay.
mkdir -p "$vst3_presets"
cp build/presets/vst3/*.vstpreset "$vst3_presets/"
echo "Installed the VST3 factory presets in $vst3_presets"
