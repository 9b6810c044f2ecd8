#!/usr/bin/env bash
# A session in a real CLAP host: Qtractor (Debian 12's 0.9.31), headless, on a
# private JACK server on its dummy back-end. The session holds the CLAP plugin on a
# monitored track with one parameter set (see qtractor/qtractor-session.py for how);
# Qtractor opens it and saves it, and a fresh Qtractor opens that and saves again.
# Both saves must hold the same plugin state: the tables the plugin drew at its first
# start and the value set.
#
#   qtractor-session.sh CLAP_FILE SEQUENCER_STAND_IN PROBE
# Exits 77 (CTest's "skipped") when Qtractor or jackd is not installed.
#
# Qtractor is driven by its LADISH level 1 interface: started with the session file,
# SIGUSR1 saves it in place. Its NSM interface would not do: an NSM save writes only
# a modified session, a session just opened is not, and headless nothing but the
# plugin itself could modify it.
set -euo pipefail

clap=$(realpath "$1")
stand_in=$(realpath "$2")
probe=$3
helper="$(dirname "$0")/qtractor/qtractor-session.py"

source "$(dirname "$0")/session.sh"
require_tools "qtractor jackd2" qtractor jackd jack_lsp
started=$SECONDS

# A home of its own: Qtractor's settings, plugin lists and recent files stay in it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/home/run"
mkdir -p "$XDG_CONFIG_HOME/rncbc.org" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export CLAP_PATH=$(dirname "$clap")
# No display: a modal box would wait for ever, so every wait below has a time-out.
export QT_QPA_PLATFORM=offscreen
# No session backups renamed aside, no auto-save.
cat > "$XDG_CONFIG_HOME/rncbc.org/Qtractor.conf" << 'EOF'
[Default]
SessionBackup=false

[AutoSave]
Enabled=false
EOF

start_jack_server
export JACK_NO_START_SERVER=1
step "$probe" wait-jack 30

session="$work/session/springs.qtr"
mkdir -p "$(dirname "$session")"
python3 "$helper" write "$session" "$clap" coupling 1.5

# Fails the test; a Qtractor waiting on a modal box would not end on SIGTERM.
fail_with_logs() {
    echo "FAILED: $1"
    kill -KILL "$qtractor" 2> /dev/null || true
    show_logs
    exit 1
}

# Waits up to $1 seconds for the command after $2 (what is awaited) to succeed,
# failing the test if Qtractor ($qtractor) ends or the time runs out.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        if ! kill -0 "$qtractor" 2> /dev/null; then
            wait "$qtractor" && code=0 || code=$?
            fail_with_logs "Qtractor ended (code $code) waiting for $what"
        fi
        sleep 0.1
    done
    fail_with_logs "no $what within $seconds s"
}

engine_up() { jack_lsp 2> /dev/null | grep -q '^Qtractor[-0-9]*:Master/out_1$'; }
plugin_loaded() { grep -qF "$clap" "/proc/$qtractor/maps"; }
# The file stamped with time 0 before the save: a newer, complete one is the save.
saved() { [ "$(stat -c %Y "$session")" != 0 ] && tail -c 20 "$session" | grep -q '</session>'; }

# Opens the session in a fresh Qtractor, saves it in place and quits.
run_qtractor() {
    local label=$1
    LD_PRELOAD="$stand_in" qtractor "$session" > "$work/qtractor-$label.log" 2>&1 &
    qtractor=$!
    pids+=("$qtractor")

    # Its ports come up as it starts loading the session, the plugin's library a
    # little later; the signal is handled once the load has ended.
    wait_for 90 "Qtractor engine ($label)" engine_up
    wait_for 60 "plugin in Qtractor ($label)" plugin_loaded
    touch -d @0 "$session"
    kill -USR1 "$qtractor"
    wait_for 60 "saved session ($label)" saved

    # The save is on disk. SIGTERM would not do to quit: a moment after the load the
    # plugin reports its restored parameter as a change, Qtractor then holds the
    # session modified and asks whether to save it, on a box nobody can answer here.
    kill -KILL "$qtractor"
    wait "$qtractor" 2> /dev/null || true
    echo "$label: saved"
}

run_qtractor opened
cp "$session" "$work/first.qtr"

run_qtractor reopened
step python3 "$helper" compare "$work/first.qtr" "$session" coupling 1.5

echo "PASS ($((SECONDS - started)) s)"
