#!/usr/bin/env bash
# What the build writes in the formats hosts and users keep (the LV2 bundle's
# description and presets, the VST3 preset files, the renderer's parameter list,
# renders and the state they were made from) against the bytes kept beside this
# script. A change here is a change of a stored format: make it only on purpose,
# rewrite the kept files with TARROWIN_UPDATE_STORED_FORMATS=1 and say in the
# commit which bytes changed and why. The saved states of the processor itself
# are kept and compared by the unit test StoredFormats.SavedStatesKeepTheirBytes.
#
#   stored-formats.sh LV2_BUNDLE VST3_PRESET_DIR TARROWIN_RENDER
set -euo pipefail

kept=$(cd "$(dirname "$0")" && pwd)
bundle=$1
vst3_presets=$2
render=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Text formats are kept whole, so that a difference shows where it is; binary
# ones (audio, states, VST3 presets) by their SHA-256. presets.ttl is kept
# without the lines that carry each preset's whole state in base64 (the files
# in presets/, pinned by the SHA-256 of the whole presets.ttl).
for ttl in manifest.ttl dsp.ttl ui.ttl; do
    cp "$bundle/$ttl" "$work/$ttl"
done
grep -v 'base64Binary$' "$bundle/presets.ttl" > "$work/presets-without-states.ttl"
"$render" --list-params > "$work/list-params.txt"

"$render" --quiet --preset "Amp Spring" --impulse "$work/amp-spring.wav" --seconds 1
"$render" --quiet --preset "Dub Splash" --param width=777.5 --param numStages=7 --param muteDry=on \
    --param pitch=-5.25 --param lfoDepth=33.3 --impulse "$work/dub-splash-changed.wav" --seconds 1 \
    --save-state "$work/dub-splash-changed.state"

(cd "$bundle" && sha256sum -- presets.ttl) > "$work/sha256.txt"
(cd "$vst3_presets" && sha256sum -- *.vstpreset) >> "$work/sha256.txt"
(cd "$work" && sha256sum -- *.wav *.state) >> "$work/sha256.txt"

if [ "${TARROWIN_UPDATE_STORED_FORMATS:-}" = 1 ]; then
    cp "$work"/*.ttl "$work/list-params.txt" "$work/sha256.txt" "$kept/"
    echo "rewrote the kept files in $kept"
fi

status=0
for file in manifest.ttl dsp.ttl ui.ttl presets-without-states.ttl list-params.txt sha256.txt; do
    if cmp -s "$kept/$file" "$work/$file"; then
        echo "PASS $file is byte for byte the kept one"
    else
        echo "FAIL $file differs from the kept one:"
        diff "$kept/$file" "$work/$file" | head -40 || true
        status=1
    fi
done
exit $status
