#!/usr/bin/env bash
# Builds and runs the benchmarks: the engine's primitives and processBlock
# in-process (Google Benchmark; stereo, 48 kHz, 512-sample blocks), then Tarrowin's
# VST3 and LV2 builds beside the LV2 reverbs Debian ships, all timed through the
# framework's plugin hosting on one test signal. Arguments go to both Google
# Benchmark programs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/build.sh release -- TarrowinPrimitiveBenchmarks TarrowinBenchmarks TarrowinPluginBenchmark Tarrowin_VST3 Tarrowin_LV2

echo "== Engine primitives in-process: ns per value, per read, per stage-frame"
build/benchmarks/TarrowinPrimitiveBenchmarks "$@"

echo "== processBlock in-process"
build/benchmarks/TarrowinBenchmarks "$@"

# The reverbs to compare with, installed only for this comparison.
peer_packages=(guitarix-lv2 calf-plugins dragonfly-reverb-lv2 mda-lv2)
peers=(
    "http://guitarix.sourceforge.net/plugins/gx_reverb_stereo#_reverb_stereo"
    "http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo"
    "http://calf.sourceforge.net/plugins/Reverb"
    "urn:dragonfly:plate"
    "http://drobilla.net/plugins/mda/Ambience"
)

scripts/install-dependencies.sh "${peer_packages[@]}" \
    || echo "Could not install the reverbs to compare with; comparing with those that are there."

installed=()
for uri in "${peers[@]}"; do
    lv2info "$uri" > /dev/null 2>&1 && installed+=("$uri")
done

artefacts=build/Tarrowin_artefacts/Release
vst3=$artefacts/VST3/Tarrowin.vst3
echo "== Plugins through the framework's hosting: ns per stereo frame, median of the rounds"
echo "   $(date -u +%Y-%m-%d), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
# Tarrowin at its defaults (32 stages), at 1, 128 and 256 stages and at the
# smallest Size, beside the others; the last column relates each to the
# guitarix Freeverb (GxReverb-Stereo) where it is installed.
build/tools/plugin-benchmark/TarrowinPluginBenchmark --seconds 20 --rounds 3 \
    "$vst3" "$artefacts/LV2/Tarrowin.lv2" "$vst3@Dispersion Stages=1" "$vst3@Dispersion Stages=128" \
    "$vst3@Dispersion Stages=256" "$vst3@Size=0.001" "${installed[@]}" \
    | awk -F'|' '
        { rows[NR] = $0; ns[NR] = $3 + 0 }
        /GxReverb-Stereo/ { freeverb = $3 + 0 }
        END {
            for (i = 1; i <= NR; ++i) {
                extra = i == 1 ? " x Freeverb |" : (i == 2 ? "---:|" : (freeverb > 0 ? sprintf (" %.2f |", ns[i] / freeverb) : " |"))
                print rows[i] extra
            }
        }'
