#!/usr/bin/env bash
# Configures (when needed) and builds one tree of CMakePresets.json:
#
#   build.sh PRESET [cmake options...] [-- targets...]
#
# e.g. build.sh release -- tarrowin-render. Without targets it builds the preset's
# own (everything for release and arm64). The configure's output goes to the
# tree's configure.log and is shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
done
[ $# -gt 0 ] && shift

dir=$(preset=$preset python3 -c '
import json, os
presets = {p["name"]: p for p in json.load(open("CMakePresets.json"))["configurePresets"]}
preset = presets[os.environ["preset"]]
print(preset.get("binaryDir", "${sourceDir}/build-${presetName}").replace("${sourceDir}/", "").replace("${presetName}", preset["name"]))
' 2> /dev/null) || { echo "build.sh: no configure preset $preset in CMakePresets.json" >&2; exit 2; }

mkdir -p "$dir"
cmake --preset "$preset" "${options[@]}" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
if [ $# -gt 0 ]; then
    cmake --build "$dir" --target "$@"
else
    cmake --build --preset "$preset"
fi
