#!/usr/bin/env bash
# Runs a command on a private X display (xvfb-run) when one is available, so
# that editors can really open; otherwise runs it as it is.
set -euo pipefail

if command -v xvfb-run > /dev/null; then
    exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
fi

exec "$@"
