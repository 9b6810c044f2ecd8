#!/usr/bin/env bash
# Runs one fuzz target for a while over a copy of its seeds and kept findings, so
# the committed corpus does not grow. Any crash, leak, sanitizer report or input
# slower than 10 s fails the run; the input that did it is left in WORK/findings.
#
#   fuzz-for-a-while.sh FUZZER SECONDS WORK MAX_LEN DICTIONARY SEED_DIR...
set -euo pipefail

fuzzer=$1 seconds=$2 work=$3 max_len=$4 dictionary=$5
shift 5

corpus=$work/corpus
findings=$work/findings
rm -rf "$corpus"
mkdir -p "$corpus" "$findings"
for seeds in "$@"; do
    cp "$seeds"/* "$corpus/"
done

echo "Fuzzing with $(basename "$fuzzer") for $seconds s from $(ls "$corpus" | wc -l) inputs"
exec "$fuzzer" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict="$dictionary" -artifact_prefix="$findings/" -print_final_stats=1
