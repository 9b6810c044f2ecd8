#!/usr/bin/env bash
# A host outside the framework runs the LV2 plugin: jalv loads it by URI on a
# private JACK server (dummy back-end), audio sent through it comes back with
# reverb on it, and controls set by symbol on jalv's console change the sound
# (no wet gain with the dry muted is silence), with no error from jalv.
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
# Line-buffered, so that the console's answers reach the log at once.
LV2_PATH="$lv2_dir" stdbuf -oL jalv -x -n "$client" "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

# Writing to the pipe once jalv is gone would end this script without a word.
jalv_gone() {
    local status=0
    wait "$jalv_pid" || status=$?
    echo "FAIL: jalv is no longer running (it ended with status $status)"
    show_logs
    echo "--- all of jalv.log"
    cat "$work/jalv.log"
    exit 1
}

send_to_jalv() {
    kill -0 "$jalv_pid" 2> /dev/null || jalv_gone
    printf "$1" > "$work/commands"
}

ports=(audio_in_1 audio_in_2 audio_out_1 audio_out_2)
step "$probe" audio-check 3 "$client" "${ports[@]}"

# jalv's console: "set SYMBOL VALUE", and "controls" lists every control's value.
send_to_jalv 'set wet 0\nset muteDry 1\ncontrols\n'
for _ in $(seq 50); do
    grep -q "muteDry = 1" "$work/jalv.log" && break
    sleep 0.1
done
for shown in "wet = 0.000000" "muteDry = 1.000000" "numStages = 32.000000" "width = 500.000000"; do
    grep -q "$shown" "$work/jalv.log" || { echo "FAIL: jalv's console does not show \"$shown\""; show_logs; exit 1; }
done
echo "PASS jalv's console sets and shows the controls by symbol"

step "$probe" silence-check 2 "$client" "${ports[@]}"
echo "PASS with no wet gain and the dry muted, the plugin is silent"

send_to_jalv 'set wet 0.5\n'
step "$probe" audio-check 3 "$client" "${ports[@]}"
echo "PASS the wet gain set back brings the reverb back"

kill -0 "$jalv_pid" 2> /dev/null || jalv_gone

if grep -qi "error" "$work/jalv.log"; then
    echo "FAIL: jalv reported an error"; show_logs; exit 1
fi

echo "PASS jalv runs $uri and audio comes back with reverb on it"
