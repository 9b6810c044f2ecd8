#!/usr/bin/env bash
# A sample library through GNU parallel, as docs/rendering.md's "Rendering a
# sample library" runs it on one machine: 200 short files of mixed formats, one of them
# damaged. A run killed half-way is completed by a rerun with --skip-existing;
# every good file is then rendered exactly as a single run renders it, the
# damaged one has failed its own job alone, and no temporary file is left.
# Usage: sample-library.sh TARROWIN-RENDER
set -euo pipefail
renderer=$1

# Debian's moreutils has a "parallel" of its own, with other options.
if ! parallel --version 2>/dev/null | grep -q "^GNU parallel" || ! command -v sox > /dev/null; then
    echo "GNU parallel and sox are needed: bash scripts/install-dependencies.sh parallel sox"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir library rendered single

fail() { echo "FAIL: $*"; exit 1; }

# 199 tone bursts, each its own pitch, in the formats sox writes, mono and stereo.
formats=(wav flac ogg aiff caf)
for i in $(seq 1 199); do
    echo "library/take$i.${formats[i % 5]} $((i % 2 + 1)) $((200 + 10 * i))"
done | parallel --colsep ' ' sox -n -r 44100 -c {2} {1} synth 0.05 sine {3}
# A WAV header with nothing sound behind it.
{ printf 'RIFF\044\020\000\000WAVEfmt '; head -c 4000 /dev/zero; } > library/damaged.wav
[ "$(ls library | wc -l)" -eq 200 ] || fail "expected 200 library files"

# One state for every file, so each gets the same springs and a rerun repeats.
"$renderer" --quiet --impulse ir.wav --seconds 0.01 --preset "Tight Tank" --save-state spring.tarrowin

render_library() {
    parallel --joblog "$1" "$renderer" --quiet --skip-existing --state spring.tarrowin --tail 0.2 {} rendered/{/.}.flac ::: library/*
}

# Started as a group of its own and stopped, renderers and all, once some
# outputs exist; each renderer removes its temporary file as it stops.
setsid bash -c "$(declare -f render_library); renderer='$renderer'; render_library first.log" > /dev/null 2>&1 &
group=$!
for _ in $(seq 600); do
    [ "$(ls rendered | wc -l)" -ge 60 ] && break
    sleep 0.05
done
kill -TERM -- "-$group"
wait "$group" || true
done_before=$(ls rendered | wc -l)
[ "$done_before" -lt 199 ] || fail "the run was not stopped half-way ($done_before outputs)"
[ -z "$(ls -A rendered | grep '^\.' || true)" ] || fail "the stopped run left temporary files: $(ls -A rendered | grep '^\.')"
stat -c '%i %n' rendered/* > kept-before

# The rerun: what exists is skipped, the rest is rendered, the damaged file fails alone.
status=0
render_library second.log > rerun.out 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "parallel should count one failed job, not $status: $(cat rerun.out)"
failed_jobs=$(awk -F '\t' 'NR > 1 && $7 != 0 { print $9 }' second.log)
[[ "$failed_jobs" == *library/damaged.wav* && "$(echo "$failed_jobs" | wc -l)" -eq 1 ]] || fail "job log: $failed_jobs"
grep -q "library/damaged.wav: cannot read" rerun.out || fail "the damaged file's reason is missing: $(cat rerun.out)"
[ "$(awk -F '\t' 'NR > 1' second.log | wc -l)" -eq 200 ] || fail "the rerun did not run every job"

[ "$(ls rendered | wc -l)" -eq 199 ] || fail "expected 199 outputs, found $(ls rendered | wc -l)"
[ -z "$(ls -A rendered | grep '^\.' || true)" ] || fail "temporary files left: $(ls -A rendered | grep '^\.')"
stat -c '%i %n' $(awk '{ print $2 }' kept-before) | cmp -s - kept-before || fail "the rerun replaced outputs that existed"

# Each output is what one run of the renderer on its own gives.
for input in library/take*; do
    name=$(basename "${input%.*}")
    "$renderer" --quiet --state spring.tarrowin --tail 0.2 "$input" "single/$name.flac"
    cmp -s "single/$name.flac" "rendered/$name.flac" || fail "rendered/$name.flac differs from a single run"
done

echo "199 rendered ($done_before before the stop), 1 damaged file reported in the job log"
