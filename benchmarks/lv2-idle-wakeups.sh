#!/usr/bin/env bash
# How often an idle LV2 instance's message thread wakes: jalv runs the plugin on
# a private JACK server (dummy back-end) with no editor, and the thread's context
# switches are read from /proc twice, SECONDS apart, after a settling time (the
# parameter state's timer slows itself down while nothing changes).
#
#   lv2-idle-wakeups.sh LV2_DIR PLUGIN_URI [SECONDS]
#
# A measurement to run by hand (pinned with taskset, say), not a test: what it
# prints depends on the machine's load.
set -euo pipefail

lv2_dir=$(realpath "$1")
uri=$2
seconds=${3:-10}

source "$(dirname "$0")/../tests/end-to-end/session.sh"
require_tools "jackd2 jalv" jackd jalv

start_jack_server
sleep 2

mkfifo "$work/commands"
sleep 600 > "$work/commands" &
pids+=($!)
LV2_PATH="$lv2_dir" jalv -x -n "tarrowin-idle-$$" "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")

tid=""
for _ in $(seq 100); do
    for task in /proc/"$jalv_pid"/task/*; do
        if [ "$(cat "$task/comm" 2> /dev/null)" = "Tarrowin msgs" ]; then
            tid=$(basename "$task")
        fi
    done
    [ -n "$tid" ] && break
    sleep 0.1
done
[ -n "$tid" ] || { echo "no message thread found in jalv ($jalv_pid)"; show_logs; exit 1; }

sleep 5

switches() { grep "^$1:" /proc/"$jalv_pid"/task/"$tid"/status | awk '{ print $2 }'; }

voluntary_before=$(switches voluntary_ctxt_switches)
forced_before=$(switches nonvoluntary_ctxt_switches)
sleep "$seconds"
voluntary_after=$(switches voluntary_ctxt_switches)
forced_after=$(switches nonvoluntary_ctxt_switches)

awk -v v=$((voluntary_after - voluntary_before)) -v f=$((forced_after - forced_before)) -v s="$seconds" -v tid="$tid" 'BEGIN {
    printf "message thread %s over %d s: %d wake-ups (%.1f/s), %d forced switches (%.1f/s)\n", tid, s, v, v / s, f, f / s
}'
