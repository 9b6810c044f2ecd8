#!/usr/bin/env bash
# The LV2 plugin's editor in a host outside the framework: jalv.gtk3 on a
# private X server (Xvfb) and JACK server shows it (the window holds the
# editor's cyan face), the plugin processes audio while the editor is open, and
# closing the window ends jalv cleanly.
#
#   lv2-editor-in-jalv.sh LV2_DIR PLUGIN_URI PROBE [SCREENSHOT.png]
set -euo pipefail

lv2_dir=$1
uri=$2
probe=$3
screenshot=${4:-}

source "$(dirname "$0")/session.sh"
require_tools "xvfb jackd2 jalv" Xvfb jackd jalv.gtk3

start_jack_server
start_display
step "$probe" wait-jack 30

client="tarrowin-lv2-ui-$$"
LV2_PATH="$lv2_dir" DISPLAY="$display" jalv.gtk3 -x -n "$client" "$uri" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

# jalv titles its window with the plugin's name.
step env DISPLAY="$display" "$probe" wait-window Tarrowin 60
sleep 1
step env DISPLAY="$display" "$probe" editor-face Tarrowin 100000
echo "PASS jalv.gtk3 shows the editor"

if [ -n "$screenshot" ] && command -v import > /dev/null; then
    DISPLAY="$display" import -window root "$screenshot"
    echo "screenshot: $screenshot"
fi

step "$probe" audio-check 3 "$client" audio_in_1 audio_in_2 audio_out_1 audio_out_2
echo "PASS the plugin processes while its editor is open"

step env DISPLAY="$display" "$probe" delete-window Tarrowin

for _ in $(seq 100); do
    kill -0 "$jalv_pid" 2> /dev/null || break
    sleep 0.1
done

if kill -0 "$jalv_pid" 2> /dev/null; then
    echo "FAIL: jalv did not quit when its window was closed"; show_logs; exit 1
fi

status=0
wait "$jalv_pid" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: jalv ended with status $status"; show_logs; exit 1; }
echo "PASS closing the window ends jalv cleanly"
