#!/usr/bin/env bash
# Regenerates docs/presets.md and the impulse-response spectrogram of every
# factory preset in docs/presets/, drawn by tarrowin-render itself.
#   bash scripts/draw-preset-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

flock /tmp/tarrowin-build.lock scripts/build.sh release -- tarrowin-render > /dev/null
render=build/tarrowin-render
pictures=docs/presets
page=docs/presets.md

rm -rf "$pictures"
mkdir -p "$pictures"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# --list-presets: "Name   description" and then "    id=value id=value ...".
"$render" --list-presets > "$scratch/bank.txt"

{
    echo "# Factory presets"
    echo
    echo "Tarrowin comes with these presets in every format: LV2 hosts (Ardour, jalv, Carla...)"
    echo "list them with the plugin, VST3 hosts find them as preset files"
    echo "(\`/usr/share/vst3/presets/varevezovaved/Tarrowin\` from the package,"
    echo "\`~/.vst3/presets/varevezovaved/Tarrowin\` from \`scripts/install-plugins.sh\`), the app loads"
    echo "their state files (\`/usr/share/tarrowin/presets\`) with \"Load a saved state...\", and"
    echo "\`tarrowin-render --preset NAME\` renders with them (\`--list-presets\` lists them). Each"
    echo "preset holds the whole state, dispersion tables included, so it sounds the same everywhere."
    echo
    echo "The pictures are each preset's stereo impulse response (3 s at 48 kHz) drawn by"
    echo "\`tarrowin-render --preset NAME --impulse ir.wav --seconds 3 --spectrogram ir.png\`;"
    echo "\`bash scripts/draw-preset-pictures.sh\` regenerates this page. Sizes and delays are in"
    echo "samples (1000 samples are about 21 ms at 48 kHz)."
    echo
} > "$page"

while IFS= read -r header && IFS= read -r settings; do
    name=$(printf '%s\n' "$header" | sed -E 's/  +.*//')
    description=$(printf '%s\n' "$header" | sed -E 's/^[^ ]+( [^ ]+)*  +//')
    slug=$(printf '%s' "$name" | tr '[:upper:] ' '[:lower:]-' | tr -cd 'a-z0-9-')
    "$render" --quiet --preset "$name" --impulse "$scratch/ir.wav" --seconds 3 \
        --spectrogram "$pictures/$slug.png" --spectrogram-size 900x360
    rm -f "$scratch/ir.wav"

    value() { printf '%s\n' $settings | sed -n "s/^$1=//p"; }
    {
        echo "## $name"
        echo
        echo "$description"
        echo
        echo "Size $(value width), feedback $(value resonance), coupling $(value coupling), damping $(value damping),"
        echo "modulation $(value lfoRate) Hz by $(value lfoDepth), wet $(value wet)$( [ "$(value muteDry)" = 1 ] && echo ", dry muted"),"
        echo "$(value numStages) dispersion stages, densities $(value densityA) and $(value densityB), pitch $(value pitch)."
        echo
        echo "![Impulse-response spectrogram of $name]($(basename "$pictures")/$slug.png)"
        echo
    } >> "$page"
done < <(sed 's/^    //' "$scratch/bank.txt")

echo "Wrote $page and $(ls "$pictures" | wc -l) pictures in $pictures"
