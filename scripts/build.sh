#!/usr/bin/env bash
# Configures (once) and builds one build tree: build.sh DIR [cmake options...] -- [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
done
[ $# -gt 0 ] && shift

# Lets ccache reuse objects from another checkout of the project, also in the
# trees built with debug information (sanitizers, fuzzing), whose hash would
# otherwise include the checkout's folder.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1

mkdir -p "$dir"
cmake -S . -B "$dir" -G Ninja "${options[@]}" > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
ninja -C "$dir" "$@"
