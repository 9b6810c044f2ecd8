#!/usr/bin/env bash
# Builds the VST3 and LV2 plugins and installs them where Linux hosts look:
#   install-plugins.sh            -> ~/.vst3 and ~/.lv2 (for the current user)
#   install-plugins.sh PREFIX     -> PREFIX/lib/vst3 and PREFIX/lib/lv2 (e.g. /usr/local)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -- Tarrowin_VST3 Tarrowin_LV2

if [ $# -ge 1 ]; then
    vst3_dir="$1/lib/vst3"
    lv2_dir="$1/lib/lv2"
else
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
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
