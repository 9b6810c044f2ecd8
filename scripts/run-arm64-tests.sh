#!/usr/bin/env bash
# Proves that the arm64 build gives the x86-64 build's bits. Cross-compiles the
# renderer, the unit tests and the maths proof for arm64
# (cmake/toolchains/aarch64-linux-gnu.cmake) and runs them under qemu-user, on
# a CPU model for each instruction set Highway dispatches to on arm64:
#   cortex-a53                          NEON
#   a64fx                               SVE, 512-bit vectors
#   max,sve-default-vector-length=16    SVE2, 128-bit
#   max,sve-default-vector-length=32    SVE2, 256-bit
# - the unit tests on NEON, the chunked engine's again on each SVE model;
# - our maths' results (not the C library's, which differs between machines)
#   against the digests of the x86-64 C library's, on each model;
# - a table of renders, byte for byte against the x86-64 renderer's, on each model.
#
#   run-arm64-tests.sh [X86_BUILD]    (default: build, the release tree of run-tests.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

x86_build=${1:-build}
arm_build=build-arm64
sysroot=$arm_build/sysroot

scripts/make-arm64-sysroot.sh "$sysroot"
scripts/build.sh "$arm_build" --toolchain cmake/toolchains/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTARROWIN_BUILD_BENCHMARKS=OFF -DTARROWIN_BUILD_VALIDATOR=OFF -DTARROWIN_BUILD_END_TO_END_TESTS=OFF \
    -- TarrowinTests tarrowin-render
scripts/build.sh "$x86_build" -DCMAKE_BUILD_TYPE=Release -- tarrowin-render tarrowin-math-proof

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

# The test programs run directly, each in one process: ctest would list the
# tests of the CPU model that ran the build's discovery. Not here: the
# renderer's tests start tarrowin-render as a child process, which qemu-user
# cannot run without binfmt_misc (the render table below runs it instead).
echo "== Unit tests on NEON (${cpu[NEON]})"
on NEON "$arm_build/tests/TarrowinTests" --gtest_brief=1
on NEON "$arm_build/tests/DspDebugCheckTests" --gtest_brief=1
# Our maths, not the C library's (arm64's gives other bits), against the digests
# of the x86-64 C library's results.
on NEON "$arm_build/tools/math-proof/tarrowin-math-proof" --sampled --digest

# On each scalable model, the targets Highway picks there (SVE, SVE2_128,
# SVE_256) and the generic SVE2 one at 128 bits; two models at a time.
declare -A targets=([SVE-512]="SVE" [SVE2-128]="SVE2_128 SVE2" [SVE2-256]="SVE_256")
scalable_tests() {
    local model=$1 filter=LinearDelayLine* target
    for target in ${targets[$model]}; do
        filter+=":EveryInstructionSet/*/$target"
    done
    echo "== The chunked engine, the delay line and our vector maths on $model (${cpu[$model]})"
    on "$model" "$arm_build/tests/TarrowinTests" --gtest_brief=1 --gtest_filter="$filter" &&
        on "$model" "$arm_build/tools/math-proof/tarrowin-math-proof" --sampled --digest
}
for model in "${scalable[@]}"; do
    [ "$(jobs -rp | wc -l)" -lt 2 ] || wait -n || true
    rm -f "$arm_build/$model.status"
    (
        status=0
        scalable_tests "$model" || status=1
        echo "$status" > "$arm_build/$model.status"
    ) > "$arm_build/$model.log" 2>&1 &
done
wait
failed=0
for model in "${scalable[@]}"; do
    cat "$arm_build/$model.log"
    [ "$(cat "$arm_build/$model.status" 2> /dev/null)" = 0 ] || failed=1
done
[ "$failed" = 0 ] || { echo "The tests on a scalable-vector model failed." >&2; exit 1; }

echo "== Renders, byte for byte against x86-64"
renders=$arm_build/renders
rm -rf "$renders"
mkdir -p "$renders"
state=tests/stored-formats/fresh.state
noise=$renders/noise.wav
sox -R -n -r 48000 -c 2 -b 16 "$noise" synth 1 pinknoise vol 0.5  # -R: the same noise every run

# Each row: its name, then the renderer's arguments with OUT for the output file.
# Impulse responses of a second (the whole table takes seconds, even on SVE),
# and one sound file through the renderer's reader.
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
        "$x86_build/tarrowin-render" --quiet "${arguments[@]}"
    else
        on "$machine" "$arm_build/tarrowin-render" --quiet "${arguments[@]}"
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

# Everything we ship, packaged for arm64, installed into a root of Debian's
# arm64 packages and run from there.
echo "== The arm64 Debian package: lintian, installed into a root of Debian's arm64 packages, run there under qemu"
scripts/package.sh --arch arm64 > /dev/null
bash tests/package/cross-debian-package.sh "$arm_build" arm64 qemu-aarch64
