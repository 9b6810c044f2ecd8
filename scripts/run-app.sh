#!/usr/bin/env bash
# Builds the standalone Tarrowin app and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/build.sh release -- Tarrowin_Standalone

app="$PWD/build/Tarrowin_artefacts/Release/Standalone/Tarrowin"

if [ -z "${DISPLAY:-}" ]; then
    echo "Tarrowin is built at $app," >&2
    echo "but there is no graphical display here (DISPLAY is not set), so its window cannot open." >&2
    echo "Run this command from a desktop session (X11, or Wayland with XWayland)." >&2
    exit 2
fi

exec "$app"
