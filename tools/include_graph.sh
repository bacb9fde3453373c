#!/bin/sh
# Prints the folder-level include graph of src/ and fails when a folder
# includes one above it (which is also the only way to a cycle).
#
# The folders, top to bottom: a folder may include only those below it.
# One upward arrow is known and allowed until the program moves to the top
# folder: shell/program.h holds the other folders' state types (each of
# which includes nothing above its own folder).
#
# Usage: tools/include_graph.sh [SOURCE_ROOT]   (default: this repository)
set -eu
root=${1:-$(dirname "$0")/..}
order="app flow terminal timeset modem settings service shell sim platform"
allowed="shell/program.h>modem/call_state.h shell/program.h>modem/channel.h shell/program.h>settings/settings.h
shell/program.h>terminal/terminal_state.h shell/program.h>timeset/values.h"

cd "$root/src"
grep -r --include='*.h' --include='*.cpp' -o '^#include "[^"]*/[^"]*"' . |
    sed 's|^\./||; s|:#include "| |; s|"$||' |
    sort |
    awk -v order="$order" -v allowed="$allowed" '
    BEGIN {
        n = split(order, folders, " ")
        for (i = 1; i <= n; i++) rank[folders[i]] = i
        split(allowed, a, " ")
        for (i in a) ok[a[i]] = 1
    }
    {
        split($1, f, "/"); split($2, t, "/")
        if (f[1] == t[1]) next
        arrows[f[1] " -> " t[1]]++
        if (!(f[1] in rank) || !(t[1] in rank)) { unknown = unknown "  " $1 " -> " $2 "\n"; next }
        if (rank[t[1]] < rank[f[1]]) {
            if (($1 ">" $2) in ok) excused = excused "  " $1 " -> " $2 "\n"
            else upward = upward "  " $1 " -> " $2 "\n"
        }
    }
    END {
        print "Folder-level include graph (top to bottom: " order "):"
        for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) {
            k = folders[i] " -> " folders[j]
            if (k in arrows) printf "  %-22s %3d include(s)%s\n", k, arrows[k], (j < i ? "  UPWARD" : "")
        }
        if (excused != "") printf "Allowed upward includes:\n%s", excused
        if (unknown != "") printf "Folders not in the order:\n%s", unknown
        if (upward != "") printf "Upward includes:\n%s", upward
        exit (upward != "" || unknown != "") ? 1 : 0
    }'
