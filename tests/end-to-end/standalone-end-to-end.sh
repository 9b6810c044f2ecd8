#!/usr/bin/env bash
# Runs the real standalone app on a private X server (Xvfb) and a private JACK
# server on its dummy back-end, with a settings file prepared here, and checks
# its window and its icon, its JACK ports, the audio through it and the settings it saves.
#
#   standalone-end-to-end.sh APP PROBE
# Exits 77 (CTest's "skipped") when Xvfb or jackd is not installed.
set -euo pipefail

app=$1
probe=$2

source "$(dirname "$0")/session.sh"
require_tools "xvfb jackd2 x11-utils" Xvfb jackd xprop

start_jack_server
start_display

# The app looks for JACK devices only as it starts.
step "$probe" wait-jack 30

export HOME="$work/home"
settings="$HOME/.config/Tarrowin.settings"
step "$probe" write-settings "$settings" 1234.5

DISPLAY="$display" "$app" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

step env DISPLAY="$display" "$probe" wait-window Tarrowin 60

# Task bars and window switchers show the window with the app's own icon.
window=$(xwininfo -display "$display" -root -children | awk '/ "Tarrowin": / { print $1; exit }')
if ! xprop -display "$display" -id "$window" _NET_WM_ICON | grep "Icon (128 x 128)" > /dev/null; then
    echo "FAILED: the window does not carry the app's icon"
    show_logs
    exit 1
fi

step "$probe" audio-check 3
step env DISPLAY="$display" "$probe" close-window Tarrowin

for _ in $(seq 200); do
    kill -0 "$app_pid" 2> /dev/null || break
    sleep 0.1
done

if kill -0 "$app_pid" 2> /dev/null; then
    echo "FAILED: the app did not quit after its window was closed"
    show_logs
    exit 1
fi

step "$probe" check-settings "$settings" 1234.5
echo "PASS"
