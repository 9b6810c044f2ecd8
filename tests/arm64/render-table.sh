#!/usr/bin/env bash
# A table of renders on every arm64 CPU model, byte for byte against the x86-64
# renderer's: the factory presets, settings at the ends of their ranges, and one
# sound file through the renderer's reader. Impulse responses of a second (the
# whole table takes seconds, even on SVE).
#
#   render-table.sh ARM64_RENDERER SYSROOT WORK [X86_64_RENDERER]
#
# The x86-64 renderer defaults to the release tree's (build/tarrowin-render),
# built first if it is not there.
set -euo pipefail
cd "$(dirname "$0")/../.."

arm_renderer=$1
sysroot=$2
renders=$3
x86_renderer=${4:-build/tarrowin-render}

if [ ! -x "$x86_renderer" ]; then
    echo "== Building the x86-64 renderer to compare with (the release tree)"
    cmake --preset release > /dev/null
    cmake --build --preset release --target tarrowin-render
fi

# The CPU models, by the instruction set Highway picks on each.
declare -A cpu=(
    [NEON]=cortex-a53
    [SVE-512]=a64fx
    [SVE2-128]=max,sve-default-vector-length=16
    [SVE2-256]=max,sve-default-vector-length=32
)
scalable=(SVE-512 SVE2-128 SVE2-256)

on() {
    local model=$1
    shift
    QEMU_CPU=${cpu[$model]} qemu-aarch64 -L "$sysroot" "$@"
}

rm -rf "$renders"
mkdir -p "$renders"
state=tests/stored-formats/fresh.state
noise=$renders/noise.wav
sox -R -n -r 48000 -c 2 -b 16 "$noise" synth 1 pinknoise vol 0.5  # -R: the same noise every run

# Each row: its name, then the renderer's arguments with OUT for the output file.
impulse="--seconds|1|--impulse|OUT"
rows=()
while IFS=$'\t' read -r stem name; do
    rows+=("preset-$stem|--preset|$name|$impulse")
done < <(grep -v '^#' presets/index.txt | cut -f1,2)
rows+=(
    "state-1-stage|--state|$state|--param|numStages=1|$impulse"
    "state-32-stages|--state|$state|--param|numStages=32|$impulse"
    "state-256-stages|--state|$state|--param|numStages=256|$impulse"
    "pitch-down-24|--state|$state|--param|pitch=-24|$impulse"
    "pitch-up-12|--state|$state|--param|pitch=12|$impulse"
    "deep-modulation|--state|$state|--param|lfoDepth=50|--param|lfoRate=7|$impulse"
    "tiny-size|--state|$state|--param|width=0.001|$impulse"
    "noise-file|--preset|Dub Splash|--tail|0.5|$noise|OUT"
)
machines=(x86-64 NEON "${scalable[@]}")

# render MACHINE ROW
render() {
    local machine=$1 name arguments
    IFS='|' read -r -a arguments <<< "$2"
    name=${arguments[0]}
    arguments=("${arguments[@]:1}")
    arguments=("${arguments[@]/#OUT/$renders/$machine/$name.wav}")

    if [ "$machine" = x86-64 ]; then
        "$x86_renderer" --quiet "${arguments[@]}"
    else
        on "$machine" "$arm_renderer" --quiet "${arguments[@]}"
    fi
}

started=$SECONDS
for machine in "${machines[@]}"; do
    mkdir -p "$renders/$machine"
    for row in "${rows[@]}"; do
        # Two at a time, on the CI machine's two cores; a failed render shows
        # below as a missing file.
        [ "$(jobs -rp | wc -l)" -lt 2 ] || wait -n || true
        render "$machine" "$row" &
    done
done
wait || true
echo "(rendered in $((SECONDS - started)) s)"

printf '| %-24s |' render "${machines[@]}"
echo
differing=0
for row in "${rows[@]}"; do
    name=${row%%|*}
    printf '| %-24s |' "$name"
    for machine in "${machines[@]}"; do
        file=$renders/$machine/$name.wav
        if [ ! -f "$file" ]; then
            result=MISSING
            differing=$((differing + 1))
        elif [ "$machine" = x86-64 ]; then
            result=$(sha256sum < "$file" | cut -c1-12)
        elif cmp -s "$renders/x86-64/$name.wav" "$file"; then
            result=same
        else
            result=DIFFERENT
            differing=$((differing + 1))
        fi
        printf ' %-24s |' "$result"
    done
    echo
done

# Rows that render the same bits on x86-64 would prove less than they claim
# (a setting that never reaches the output within the render).
if [ "$(sha256sum "$renders"/x86-64/*.wav | cut -c1-64 | sort | uniq -d)" != "" ]; then
    echo "Some rows render the same bits on x86-64: they do not test what they say." >&2
    exit 1
fi

if [ "$differing" -gt 0 ]; then
    echo "$differing arm64 renders are missing or differ from the x86-64 ones." >&2
    exit 1
fi
echo "Every arm64 render is byte for byte the x86-64 one."
