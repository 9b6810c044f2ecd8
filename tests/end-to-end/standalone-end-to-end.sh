#!/usr/bin/env bash
# Runs the real standalone app on a private X server (Xvfb) and a private JACK
# server on its dummy back-end, with a settings file prepared here, and checks
# its window, its JACK ports, the audio through it and the settings it saves.
#
#   standalone-end-to-end.sh APP PROBE
# Exits 77 (CTest's "skipped") when Xvfb or jackd is not installed.
set -euo pipefail

app=$1
probe=$2

for tool in Xvfb jackd; do
    if ! command -v "$tool" > /dev/null; then
        echo "SKIP: $tool is not installed (apt-get install xvfb jackd2)"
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

show_logs() {
    for log in "$work"/*.log; do
        echo "--- $(basename "$log")"
        tail -n 30 "$log"
    done
}

step() {
    if ! "$@"; then
        echo "FAILED at: $*"
        show_logs
        exit 1
    fi
}

# A display number and a JACK server name of our own, so parallel runs and a
# user's own servers are left alone.
display=":$((100 + $$ % 800))"
export JACK_DEFAULT_SERVER="tarrowin-e2e-$$"
export JACK_NO_AUDIO_RESERVATION=1

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)

step "$probe" wait-jack 30

export HOME="$work/home"
settings="$HOME/.config/Tarrowin.settings"
step "$probe" write-settings "$settings" 1234.5

DISPLAY="$display" "$app" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

step env DISPLAY="$display" "$probe" wait-window Tarrowin 60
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
