#!/usr/bin/env bash
# Writes the tarrowin-render manual page from its template, with the OPTIONS
# section made from what the built program's --help prints, so the page lists
# exactly the options the program takes.
#
#   render-manpage.sh TEMPLATE VERSION OUT.1 TARROWIN_RENDER
# A cross-compiled renderer is run through the emulator given before it:
#   render-manpage.sh TEMPLATE VERSION OUT.1 qemu-aarch64 -L SYSROOT TARROWIN_RENDER
set -euo pipefail

template=$1
version=$2
output=$3
shift 3
renderer=("$@")

help=$("${renderer[@]}" --help)

# "  --option ARG   text" starts an entry; deeper-indented lines continue its text.
options=$(printf '%s\n' "$help" | awk '
    function roff(text) {
        gsub(/\\/, "\\e", text)
        gsub(/-/, "\\-", text)
        sub(/^[.'"'"']/, "\\\\\\&&", text)
        return text
    }
    /^  -/ {
        line = substr($0, 3)
        split_at = match(line, /  +/)
        spec = split_at ? substr(line, 1, split_at - 1) : line
        text = split_at ? substr(line, split_at + RLENGTH) : ""
        n = split(spec, words, " ")
        print ".TP"
        if (n == 1)
            print ".B " roff(words[1])
        else
            print ".BI \"" roff(words[1]) " \" " roff(words[2])
        if (text != "")
            print roff(text)
        entries++
        next
    }
    /^    +[^ ]/ && entries {
        sub(/^ +/, "")
        print roff($0)
    }
    END { if (! entries) exit 1 }
') || { echo "no options found in the output of ${renderer[*]} --help" >&2; exit 1; }

awk -v version="$version" -v options="$options" '
    $0 == "@OPTIONS@" { print options; next }
    { gsub(/@VERSION@/, version); print }
' "$template" > "$output"
