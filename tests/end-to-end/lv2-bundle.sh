#!/usr/bin/env bash
# What hosts outside the framework read from the LV2 bundle: lv2info must load the
# plugin by URI, lilv must see the twelve parameters with the designed ranges and
# defaults, and the bundle must declare them in the designed order.
#
#   lv2-bundle.sh LV2_DIR PLUGIN_URI LV2_BUNDLE_CHECK
set -euo pipefail

lv2_dir=$1
uri=$2
bundle_check=$3

if ! command -v lv2info > /dev/null; then
    echo "SKIP: lv2info is not installed (apt-get install lilv-utils)"
    exit 77
fi

info=$(LV2_PATH="$lv2_dir" lv2info "$uri")
echo "$info" | grep -q "Name: *Tarrowin" || { echo "FAIL: lv2info does not show the plugin"; echo "$info"; exit 1; }
echo "PASS lv2info loads $uri"

for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    echo "$info" | grep -q "Symbol: *$port" || { echo "FAIL: lv2info shows no port $port"; exit 1; }
done
echo "PASS lv2info shows the stereo audio ports"

# Each parameter is a block "plug:ID" followed by "a lv2:Parameter".
order=$(awk '/^plug:/ { id = substr($1, 6) } /a lv2:Parameter/ && id != "" { printf "%s ", id; id = "" }' \
    "$lv2_dir/Tarrowin.lv2/dsp.ttl")
expected="width resonance coupling damping lfoRate lfoDepth wet muteDry densityA densityB numStages pitch "
if [ "$order" != "$expected" ]; then
    echo "FAIL: the bundle declares the parameters as: $order"
    exit 1
fi
echo "PASS the bundle declares the parameters in the designed order"

"$bundle_check" "$lv2_dir/Tarrowin.lv2" "$uri"
