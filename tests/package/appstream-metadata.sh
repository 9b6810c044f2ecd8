#!/usr/bin/env bash
# Checks the AppStream metadata as software centres and distributions read it:
# valid with no remark above pedantic, and its newest release the version and
# date of the package's changelog, so a new release cannot leave it behind.
#
#   appstream-metadata.sh PACKAGING_DIR PROJECT_VERSION
set -euo pipefail

packaging=$1
project_version=$2

source "$(dirname "$0")/../end-to-end/session.sh"
require_tools appstream appstreamcli

fail() {
    echo "FAIL: $*"
    exit 1
}

files=("$packaging"/*.metainfo.xml)
[ ${#files[@]} -ge 2 ] || fail "expected metadata for the app and for the plugins, found ${files[*]}"

# --strict fails on warnings and infos too; pedantic hints are shown but pass
# (the app's ID keeps the capital of its desktop entry's name, which one notes).
appstreamcli validate --no-net --strict --pedantic --explain "${files[@]}" || fail "appstreamcli validate"
echo "PASS appstreamcli validate --no-net --strict"

changelog_version=$(sed -n '1s/^tarrowin (\([^)]*\)).*/\1/p' "$packaging/changelog")
changelog_date=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$packaging/changelog" | head -n 1)" +%Y-%m-%d)
[ "$changelog_version" = "$project_version" ] || fail "the changelog is at $changelog_version, the project at $project_version"
for file in "${files[@]}"; do
    newest=$(grep -m 1 -o '<release [^>]*>' "$file")
    [[ "$newest" == *"version=\"$changelog_version\""* && "$newest" == *"date=\"$changelog_date\""* ]] \
        || fail "$(basename "$file"): newest release $newest, the changelog's is $changelog_version of $changelog_date"
done
echo "PASS the newest release in each file is the changelog's: $changelog_version of $changelog_date"

# The app's entry is found through its desktop entry, which must be the one installed.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$packaging/org.varevezovaved.Tarrowin.metainfo.xml")
[ -f "$packaging/$launchable" ] || fail "the app's metadata launches $launchable, which is not in $packaging"
echo "PASS the app's metadata launches $launchable"
