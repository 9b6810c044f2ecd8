# Shared by the end-to-end scripts (sourced, not run): a scratch folder, the
# background processes they start and stop, and a private JACK server.

# Skips the test (CTest's code 77) when a tool it needs is not installed.
require_tools() {
    local package_hint=$1
    shift
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "SKIP: $tool is not installed (apt-get install $package_hint)"
            exit 77
        fi
    done
}

work=$(mktemp -d)
pids=()
jack_pid=""

stop() {
    for pid in "$@"; do
        kill "$pid" 2> /dev/null || true
    done
    for pid in "$@"; do
        wait "$pid" 2> /dev/null || true
    done
}

# The JACK server goes last, once its clients are gone: stopped under them it
# leaves its entry in JACK's shared registry, which holds only a few servers.
cleanup() {
    stop "${pids[@]}"
    [ -z "$jack_pid" ] || stop "$jack_pid"
    rm -rf "$work"
}
trap cleanup EXIT

# Runs a command in the background, logging to $work/NAME.log, and stops it at the end.
start_background() {
    local name=$1
    shift
    "$@" > "$work/$name.log" 2>&1 &
    pids+=($!)
}

show_logs() {
    for log in "$work"/*.log; do
        echo "--- $(basename "$log")"
        tail -n 30 "$log"
    done
}

# Runs one step of the test; on failure shows every log and fails the test.
step() {
    if ! "$@"; then
        echo "FAILED at: $*"
        show_logs
        exit 1
    fi
}

# A JACK server of our own on the dummy back-end (no sound hardware needed),
# under a name of our own so a user's server and parallel runs are left alone.
start_jack_server() {
    export JACK_DEFAULT_SERVER="tarrowin-test-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
    jack_pid=$!
}

# A private X server (Xvfb), which picks a free display itself: sets $display.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    pids+=($!)

    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    display=":$(head -n 1 "$work/display")"
    [ "$display" != ":" ] || { echo "FAILED: Xvfb did not start"; show_logs; exit 1; }
}
