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

source "$(dirname "$0")/session.sh"
require_tools "jackd2 jalv" jackd jalv

start_jack_server
step "$probe" wait-jack 30

# jalv reads commands from its standard input and quits at its end: keep it open.
client="tarrowin-lv2-$$"
mkfifo "$work/commands"
sleep 600 > "$work/commands" &
pids+=($!)
LV2_PATH="$lv2_dir" jalv -x -n "$client" "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

step "$probe" audio-check 3 "$client" audio_in_1 audio_in_2 audio_out_1 audio_out_2

if ! kill -0 "$jalv_pid" 2> /dev/null; then
    echo "FAIL: jalv is no longer running"; show_logs; exit 1
fi

if grep -qi "error" "$work/jalv.log"; then
    echo "FAIL: jalv reported an error"; show_logs; exit 1
fi

echo "PASS jalv runs $uri and audio comes back with reverb on it"
