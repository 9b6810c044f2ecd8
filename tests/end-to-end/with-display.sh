#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb) when one is available, so that
# editors can really open; otherwise runs it as it is.
#
# Xvfb picks the free display itself (-displayfd): tests run side by side, and a
# display chosen first and claimed after (xvfb-run -a) can be chosen by two.
set -euo pipefail

if ! command -v Xvfb > /dev/null; then
    exec "$@"
fi

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2> /dev/null; wait "$xvfb" 2> /dev/null; rm -rf "$work"' EXIT

for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

status=0
DISPLAY=":$(head -n 1 "$work/display")" "$@" || status=$?
exit "$status"
