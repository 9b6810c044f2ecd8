#!/usr/bin/env bash
# scripts/install-plugins.sh in a checkout of its own whose build and dependency
# scripts are stand-ins that only record that they ran, and whose build/ holds
# small fake plugins: where each way of calling it installs, what it builds, and
# that it never builds through sudo, all without building or touching the machine.
# Usage: install-plugins.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
unset SUDO_USER   # the rows set it where they mean to

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

checkout=$work/checkout
mkdir -p "$checkout/scripts" "$work/bin"
cp "$source_dir/scripts/install-plugins.sh" "$checkout/scripts/"
for stand_in in install-dependencies.sh build.sh; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$stand_in" "$work/calls" > "$checkout/scripts/$stand_in"
    chmod +x "$checkout/scripts/$stand_in"
done
# ninja: lists the CLAP target, records what it is asked to build.
cat > "$work/bin/ninja" <<EOF
#!/bin/sh
case "\$*" in *"-t targets"*) echo "Tarrowin_CLAP: phony"; exit 0 ;; esac
echo "ninja \$*" >> "$work/calls"
EOF
chmod +x "$work/bin/ninja"
export PATH="$work/bin:$PATH"

artefacts=$checkout/build/Tarrowin_artefacts/Release
make_build() {
    rm -rf "$checkout/build"
    mkdir -p "$artefacts/VST3/Tarrowin.vst3/Contents/x86_64-linux" "$artefacts/LV2/Tarrowin.lv2" \
             "$artefacts/CLAP" "$checkout/build/presets/vst3"
    echo vst3 > "$artefacts/VST3/Tarrowin.vst3/Contents/x86_64-linux/Tarrowin.so"
    echo lv2 > "$artefacts/LV2/Tarrowin.lv2/manifest.ttl"
    echo clap > "$artefacts/CLAP/Tarrowin.clap"
    echo preset > "$checkout/build/presets/vst3/Tight Tank.vstpreset"
}

# An empty home and caller's folder, no calls recorded.
reset() {
    rm -rf "$work/home" "$work/caller" "$work/calls"
    mkdir -p "$work/home" "$work/caller"
    touch "$work/calls"
}

# Runs the script with args from $work/caller, HOME=$work/home and the given
# environment; sets status, output and calls.
run() {
    status=0
    output=$(cd "$work/caller" && env HOME="$work/home" "$@" bash "$checkout/scripts/install-plugins.sh" "${args[@]}" 2>&1) || status=$?
    calls=$(cat "$work/calls")
}

installed_into() {   # VST3-DIR LV2-DIR CLAP-DIR PRESET-DIR: all four pieces are there
    [ -f "$1/Tarrowin.vst3/Contents/x86_64-linux/Tarrowin.so" ] || fail "${args[*]}: no VST3 in $1"
    [ -f "$2/Tarrowin.lv2/manifest.ttl" ] || fail "${args[*]}: no LV2 in $2"
    [ -f "$3/Tarrowin.clap" ] || fail "${args[*]}: no CLAP in $3"
    [ -f "$4/Tight Tank.vstpreset" ] || fail "${args[*]}: no VST3 presets in $4"
}

presets_path=vst3/presets/varevezovaved/Tarrowin

# Each row: arguments | environment | exit status | builds? | where it installs
# ("home", "caller/PATH" under the caller's folder, or "none") | words in the output.
while IFS='|' read -r arguments environment expected builds where words; do
    read -r -a args <<< "$arguments"
    read -r -a environ <<< "$environment"
    make_build
    reset
    run "${environ[@]}"
    [ "$status" = "$expected" ] || fail "${args[*]} (${environ[*]}): exit $status, not $expected: $output"
    if [ "$builds" = yes ]; then
        grep -q "^build.sh release " <<< "$calls" || fail "${args[*]}: did not build"
        grep -q "^ninja -C build Tarrowin_CLAP" <<< "$calls" || fail "${args[*]}: did not build the CLAP"
    else
        [ -z "$calls" ] || fail "${args[*]} (${environ[*]}): built or installed packages: $calls"
    fi
    case $where in
        home) h=$work/home; installed_into "$h/.vst3" "$h/.lv2" "$h/.clap" "$h/.$presets_path" ;;
        caller/*) p=$work/$where; installed_into "$p/lib/vst3" "$p/lib/lv2" "$p/lib/clap" "$p/share/$presets_path" ;;
        none) [ -z "$(find "$work/home" "$work/caller" -mindepth 1)" ] || fail "${args[*]} (${environ[*]}): installed something" ;;
    esac
    for word in $words; do
        grep -qF -- "$word" <<< "$output" || fail "${args[*]} (${environ[*]}): no \"$word\" in: $output"
    done
done <<'EOF'
|                    |0|yes|home|
out                 |                    |0|yes|caller/out|
--build-only        |                    |0|yes|none|--no-build
--no-build          |                    |0|no |home|
--no-build out      |                    |0|no |caller/out|
--no-build out      |SUDO_USER=somebody  |0|no |caller/out|
                    |SUDO_USER=somebody  |1|no |none|--build-only --no-build /usr/local --component
/opt/x              |SUDO_USER=somebody  |1|no |none|--no-build /opt/x
--build-only        |SUDO_USER=somebody  |1|no |none|Refusing
--no-build          |SUDO_USER=somebody  |1|no |none|PREFIX
--bogus             |                    |2|no |none|usage:
--build-only out    |                    |2|no |none|usage:
--build-only --no-build |                |2|no |none|usage:
a b                 |                    |2|no |none|usage:
EOF

# The sudo advice names the one install component there is.
grep -q 'set(component COMPONENT tarrowin)' "$source_dir/packaging/CMakeLists.txt" \
    || fail "packaging/CMakeLists.txt no longer has the component \"tarrowin\" the script's advice names"

# A bundle installed again replaces the old one whole; the user's own presets stay.
make_build
reset
args=(--no-build)
mkdir -p "$work/home/.vst3/Tarrowin.vst3" "$work/home/.$presets_path"
echo stale > "$work/home/.vst3/Tarrowin.vst3/stale"
echo mine > "$work/home/.$presets_path/Mine.vstpreset"
run
[ "$status" = 0 ] || fail "reinstall: $output"
[ ! -e "$work/home/.vst3/Tarrowin.vst3/stale" ] || fail "a file of the old VST3 bundle was left in the new one"
[ -f "$work/home/.$presets_path/Mine.vstpreset" ] || fail "a preset of the user's own was removed"

# Nothing built: the script says how to build and installs nothing.
rm -rf "$checkout/build"
reset
args=(--no-build)
run
[ "$status" = 1 ] && grep -qF -- "--build-only" <<< "$output" || fail "nothing built: exit $status: $output"
[ -z "$(ls -A "$work/home")" ] || fail "nothing built, yet something was installed"

# A PREFIX that cannot be made: refused before anything is copied.
make_build
touch "$work/file"
reset
args=(--no-build "$work/file/prefix")
run
[ "$status" = 1 ] && grep -qF "Cannot write into" <<< "$output" || fail "unwritable prefix: exit $status: $output"

echo "install-plugins.sh: every way of calling it does what it says"
