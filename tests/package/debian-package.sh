#!/usr/bin/env bash
# Makes the Debian package from a built tree, checks it with Debian's own tools,
# installs it into a throwaway root (a private dpkg database, so the machine's own
# packages are left alone) and checks what a user gets, with the installed files
# only; then purges it and checks that nothing of it is left.
#
#   debian-package.sh BUILD_DIR PLUGIN_URI VALIDATOR
set -euo pipefail

build=$1
uri=$2
validator=$3
with_display="$(cd "$(dirname "$0")/../end-to-end" && pwd)/with-display.sh"

source "$(dirname "$0")/../end-to-end/session.sh"
require_tools "dpkg-dev lintian devscripts appstream desktop-file-utils imagemagick man-db lilv-utils fakeroot" \
    cpack dpkg-deb dpkg-shlibdeps lintian hardening-check appstreamcli desktop-file-validate identify man lv2ls fakeroot

source "$(dirname "$0")/make-package.sh"
make_package "$(dpkg --print-architecture)"
echo "PASS $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ "$depends" == *libc6* && "$depends" == *libasound2* ]] || fail "Depends was not worked out from the binaries"
[[ "$depends" == *libsndfile1* ]] || fail "Depends lacks libsndfile1, which the renderer reads and writes audio with"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "Section is not sound"

# Owner, group and modes as Debian wants them: programs 0755, everything else 0644.
dpkg-deb -c "$deb" > "$work/contents"
while read -r mode owner _ _ _ path _; do
    [ "$owner" = root/root ] || fail "$path belongs to $owner"
    case "$mode" in
        d*) expected=drwxr-xr-x ;;
        *) case "$path" in ./usr/bin/*) expected=-rwxr-xr-x ;; *) expected=-rw-r--r-- ;; esac ;;
    esac
    [ "$mode" = "$expected" ] || fail "$path has mode $mode, not $expected"
done < "$work/contents"
echo "PASS owners and modes"

echo "== lintian"
# With its informational tags (-I), among them the hardening ones. Warnings fail
# too (the ldconfig calls CPack adds for the CLAP were one).
lintian --fail-on error,warning -I "$deb" 2>&1 | tee "$work/lintian.log" || fail "lintian reports errors or warnings"
! grep -q "hardening-" "$work/lintian.log" || fail "lintian finds a binary built without hardening"
echo "PASS lintian reports no errors, no warnings and no hardening tag"

echo "== Installing into a throwaway root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The libraries it depends on are the machine's, outside the throwaway root.
dpkg_root=("${as_root[@]}" dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless
           --log="$work/dpkg.log")
"${dpkg_root[@]}" --install "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg --install failed"; }

usr="$root/usr"
for file in bin/tarrowin bin/tarrowin-render lib/lv2/Tarrowin.lv2/manifest.ttl \
            share/applications/org.varevezovaved.Tarrowin.desktop \
            share/metainfo/org.varevezovaved.Tarrowin.metainfo.xml \
            share/metainfo/org.varevezovaved.Tarrowin.Plugins.metainfo.xml \
            share/icons/hicolor/scalable/apps/org.varevezovaved.Tarrowin.svg \
            share/man/man1/tarrowin.1.gz share/man/man1/tarrowin-render.1.gz \
            share/doc/tarrowin/copyright share/doc/tarrowin/changelog.gz lib/clap/Tarrowin.clap; do
    [ -f "$usr/$file" ] || fail "/usr/$file is not installed"
done
ls "$usr"/lib/vst3/Tarrowin.vst3/Contents/*-linux/Tarrowin.so > /dev/null || fail "the VST3 bundle has no shared object"

for object in "$usr"/bin/* "$usr"/lib/lv2/Tarrowin.lv2/*.so "$usr"/lib/vst3/Tarrowin.vst3/Contents/*/*.so \
              "$usr"/lib/clap/Tarrowin.clap; do
    ! ldd "$object" | grep "not found" || fail "$object needs a library that is not here"
done
echo "PASS installed"

echo "== Hardening"
# Control-flow marking is left out: Debian 12's C start-up files (Scrt1.o, crti.o,
# crtn.o) carry no IBT/SHSTK property, so the linker marks no program built on it,
# ours (compiled with -fcf-protection) or Debian's own.
for object in "$usr"/bin/* "$usr"/lib/lv2/Tarrowin.lv2/*.so "$usr"/lib/vst3/Tarrowin.vst3/Contents/*/*.so \
              "$usr"/lib/clap/Tarrowin.clap; do
    hardening-check --nocfprotection "$object" > "$work/hardening.log" 2>&1 \
        || { cat "$work/hardening.log"; fail "hardening-check ${object#"$root"}"; }
done
echo "PASS hardening-check on the programs and the plugins"

echo "== The renderer"
"$usr/bin/tarrowin-render" --help > "$work/help.txt" || fail "tarrowin-render --help"
grep -q "^usage: tarrowin-render" "$work/help.txt" || fail "--help shows no usage"
"$usr/bin/tarrowin-render" --quiet --impulse "$work/ir.wav" --seconds 0.25 || fail "rendering an impulse response"
"$usr/bin/tarrowin-render" --quiet "$work/ir.wav" "$work/ir-again.flac" --tail 0.1 || fail "rendering a file"
"$usr/bin/tarrowin-render" --quiet "$work/ir.wav" "$work/ir.opus" --tail 0 || fail "writing Opus"
"$usr/bin/tarrowin-render" --quiet "$work/ir.opus" "$work/from-opus.mp3" --tail 0.1 || fail "rendering an Opus file to MP3"
"$usr/bin/tarrowin-render" --quiet "$work/from-opus.mp3" "$work/from-mp3.wav" --tail 0 || fail "rendering an MP3 file"
for f in ir.wav ir-again.flac ir.opus from-opus.mp3 from-mp3.wav; do
    [ -s "$work/$f" ] || fail "the render to $f wrote nothing"
done
echo "PASS tarrowin-render --help and renders through WAV, FLAC, Opus and MP3"

echo "== Manual pages"
for page in tarrowin tarrowin-render; do
    MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" > "$work/$page.man" 2> "$work/$page.warnings"
    [ ! -s "$work/$page.warnings" ] || { cat "$work/$page.warnings"; fail "man reports problems in $page(1)"; }
    grep -q "^NAME" "$work/$page.man" || fail "$page(1) renders empty"
done
listed_options() { grep -oE "^ +--[a-z-]+" | tr -d ' ' | sort; }
diff <(listed_options < "$work/help.txt") \
     <(sed -n '/^OPTIONS/,/^[A-Z]/p' "$work/tarrowin-render.man" | listed_options) \
    || fail "tarrowin-render(1) and --help list different options"
echo "PASS man renders both pages; tarrowin-render(1) lists the options of --help"

echo "== The plugins"
LV2_PATH="$usr/lib/lv2" lv2ls | grep -xF "$uri" > /dev/null || fail "lv2ls does not find $uri in /usr/lib/lv2"
echo "PASS lv2ls finds $uri"
# Each plugin's C symbols are its format's entry points and nothing else: the
# framework and the libraries compiled into it stay private, so they cannot clash
# with another copy of them in the host (or be bound to another plugin's).
c_exports() { nm -D --defined-only "$1" | awk '$3 !~ /^_Z/ { print $3 }' | sort | xargs; }
for plugin in "clap/Tarrowin.clap|clap_entry" \
              "vst3/Tarrowin.vst3/Contents/$(uname -m)-linux/Tarrowin.so|GetPluginFactory ModuleEntry ModuleExit" \
              "lv2/Tarrowin.lv2/Tarrowin.so|lv2_descriptor lv2ui_descriptor"; do
    file=$usr/lib/${plugin%%|*}
    exported=$(c_exports "$file")
    [ "$exported" = "${plugin#*|}" ] || fail "/usr/lib/${plugin%%|*} exports the C symbols '$exported', not '${plugin#*|}'"
    echo "PASS /usr/lib/${plugin%%|*} exports $exported"
done
for bundle in "$usr/lib/vst3/Tarrowin.vst3" "$usr/lib/lv2/Tarrowin.lv2"; do
    bash "$with_display" "$validator" "$bundle" > "$work/validator.log" 2>&1 \
        || { cat "$work/validator.log"; fail "the validator fails on the installed ${bundle#"$root"}"; }
    echo "PASS the validator passes on the installed ${bundle#"$root"}"
done

echo "== Factory presets"
# With the installed files only: the renderer's own bank, the LV2 bundle's
# presets as lilv reads them, the VST3 preset files and the state files.
"$usr/bin/tarrowin-render" --list-presets > "$work/presets.txt" || fail "tarrowin-render --list-presets"
mapfile -t names < <(awk 'NR % 2 == 1 { sub(/  +.*/, ""); print }' "$work/presets.txt")
[ ${#names[@]} -ge 12 ] || fail "tarrowin-render lists ${#names[@]} presets"
LV2_PATH="$usr/lib/lv2" lv2info "$uri" > "$work/lv2info.txt" || fail "lv2info $uri"
vst3_presets="$usr/share/vst3/presets/varevezovaved/Tarrowin"
for name in "${names[@]}"; do
    grep -qF "$name" "$work/lv2info.txt" || fail "lv2info does not list the preset \"$name\""
    [ "$(head -c 4 "$vst3_presets/$name.vstpreset" 2> /dev/null)" = VST3 ] || fail "no VST3 preset file $vst3_presets/$name.vstpreset"
done
states=("$usr"/share/tarrowin/presets/*.tarrowin)
[ ${#states[@]} -eq ${#names[@]} ] || fail "${#states[@]} state files for ${#names[@]} presets"
# A state file loaded with --state sounds as the preset of the same bank.
"$usr/bin/tarrowin-render" --quiet --preset "${names[0]}" --impulse "$work/preset.wav" --seconds 0.5 || fail "--preset \"${names[0]}\""
for state in "${states[@]}"; do
    "$usr/bin/tarrowin-render" --quiet --state "$state" --impulse "$work/state.wav" --seconds 0.5 || fail "--state $state"
    cmp -s "$work/preset.wav" "$work/state.wav" && break
    rm -f "$work/state.wav"
done
[ -f "$work/state.wav" ] || fail "no installed state file renders as --preset \"${names[0]}\""
echo "PASS ${#names[@]} presets: in lv2info, as VST3 preset files and as state files"

echo "== Desktop entry and icon"
desktop="$usr/share/applications/org.varevezovaved.Tarrowin.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
icon=$(sed -n 's/^Icon=//p' "$desktop")
command=$(sed -n 's/^Exec=//p' "$desktop")
[ -x "$usr/bin/$command" ] || fail "the desktop entry starts $command, which is not installed"
pngs=("$usr"/share/icons/hicolor/*x*/apps/"$icon".png)
[ ${#pngs[@]} -ge 6 ] || fail "only ${#pngs[@]} icon sizes"
for png in "${pngs[@]}"; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(identify -format '%m %wx%h' "$png")" = "PNG $size" ] || fail "$png is not a $size PNG"
done
# ImageMagick draws an SVG through librsvg, as desktops do, at the size it declares.
[ "$(identify -format '%wx%h' "$usr/share/icons/hicolor/scalable/apps/$icon.svg")" = 512x512 ] \
    || fail "the scalable icon does not draw as a 512x512 SVG"
echo "PASS desktop-file-validate; icon $icon at ${#pngs[@]} sizes and as SVG"

echo "== AppStream metadata"
# As installed: the metadata with the desktop entry and icons it refers to.
appstreamcli validate-tree --no-net --strict "$root" > "$work/appstream.log" 2>&1 \
    || { cat "$work/appstream.log"; fail "appstreamcli validate-tree"; }
echo "PASS appstreamcli validate-tree"

echo "== Removing"
"${dpkg_root[@]}" --purge tarrowin > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge failed"; }
left=$(find "$root" -mindepth 1 -not -path "$root/var" -not -path "$root/var/lib" -not -path "$root/var/lib/dpkg*")
[ -z "$left" ] || { echo "$left"; fail "files of the package are left after purging it"; }
echo "PASS purging leaves no file of the package"
