#!/bin/sh
# Prints the folder-level include graph of src/ and fails when a folder
# includes one above it (which is also the only way to a cycle).
#
# The folders, top to bottom: a folder may include only those below it.
#
# Usage: tools/include_graph.sh [SOURCE_ROOT]   (default: this repository)
set -eu
root=${1:-$(dirname "$0")/..}
order="app flow terminal timeset modem settings service shell sim platform"

cd "$root/src"
grep -r --include='*.h' --include='*.cpp' -o '^#include "[^"]*/[^"]*"' . |
    sed 's|^\./||; s|:#include "| |; s|"$||' |
    sort |
    awk -v order="$order" '
    BEGIN {
        n = split(order, folders, " ")
        for (i = 1; i <= n; i++) rank[folders[i]] = i
    }
    {
        split($1, f, "/"); split($2, t, "/")
        if (f[1] == t[1]) next
        arrows[f[1] " -> " t[1]]++
        if (!(f[1] in rank) || !(t[1] in rank)) { unknown = unknown "  " $1 " -> " $2 "\n"; next }
        if (rank[t[1]] < rank[f[1]]) upward = upward "  " $1 " -> " $2 "\n"
    }
    END {
        print "Folder-level include graph (top to bottom: " order "):"
        for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) {
            k = folders[i] " -> " folders[j]
            if (k in arrows) printf "  %-22s %3d include(s)%s\n", k, arrows[k], (j < i ? "  UPWARD" : "")
        }
        if (unknown != "") printf "Folders not in the order:\n%s", unknown
        if (upward != "") printf "Upward includes:\n%s", upward
        exit (upward != "" || unknown != "") ? 1 : 0
    }'
