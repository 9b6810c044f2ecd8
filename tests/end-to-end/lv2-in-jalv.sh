#!/usr/bin/env bash
# A host outside the framework runs the LV2 plugin: jalv loads it by URI on a
# private JACK server (dummy back-end), and audio sent through it comes back
# with reverb on it, with no error from jalv.
#
#   lv2-in-jalv.sh LV2_DIR PLUGIN_URI PROBE
set -euo pipefail

lv2_dir=$1
uri=$2
probe=$3

for tool in jackd jalv; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed (apt-get install jackd2 jalv)"
        exit 77
    fi
done

work=$(mktemp -d)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER="tarrowin-jalv-$$"
export JACK_NO_AUDIO_RESERVATION=1
client="tarrowin-lv2-$$"

jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)

# jalv reads commands from its standard input and quits at its end: keep it open.
mkfifo "$work/commands"
sleep 600 > "$work/commands" &
pids+=($!)
LV2_PATH="$lv2_dir" jalv -x -n "$client" "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

if ! "$probe" audio-check 3 "$client" audio_in_1 audio_in_2 audio_out_1 audio_out_2; then
    echo "--- jalv.log"; cat "$work/jalv.log"
    echo "--- jackd.log"; tail -n 20 "$work/jackd.log"
    exit 1
fi

if ! kill -0 "$jalv_pid" 2> /dev/null; then
    echo "FAIL: jalv is no longer running"; cat "$work/jalv.log"; exit 1
fi

if grep -qi "error" "$work/jalv.log"; then
    echo "FAIL: jalv reported an error"; cat "$work/jalv.log"; exit 1
fi

echo "PASS jalv runs $uri and audio comes back with reverb on it"
