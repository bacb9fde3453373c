#!/usr/bin/env bash
# `make demo` and `make run` in a fresh copy of the source tree build the
# two programs they run and nothing else: no test, no benchmark. The copy
# is configured for real; what the build would do is read from a dry run,
# so nothing is compiled.
# Usage: demo_build_test.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tracked files as they stand, with any not yet committed: what a
# clone of this tree would hold.
(cd "$source" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$source" && xargs -0 cp --parents -t "$work" 2>/dev/null)
[[ -f $work/Makefile ]] || { echo "could not copy the source tree from $source"; exit 1; }

failures=0
fail() {
    printf '%s\n' "$*"
    failures=$((failures + 1))
}

allowed=" synclok synclok-sim synclok_core synclok_platform "
for goal in demo run; do
    plan=$(cd "$work" && make -n --no-print-directory "$goal" BUILD=build-$goal JOBS=2 2>&1) ||
        { fail "make -n $goal failed: $plan"; continue; }
    builds=$(grep -E '^cmake --build' <<<"$plan")
    [[ -n $builds ]] || { fail "make $goal builds nothing: $plan"; continue; }
    while read -r line; do
        [[ $line == *" --target "* ]] || fail "make $goal builds every target: $line"
    done <<<"$builds"
    # What those commands would compile and link, from the real configure.
    configure=$(grep -E '^cmake -S' <<<"$plan" | head -1)
    (cd "$work" && eval "$configure" >"$work/configure-$goal.log" 2>&1) ||
        { fail "configure for $goal failed:"; cat "$work/configure-$goal.log"; continue; }
    # A dry run of make stops after its first goal, so each target named
    # is asked for on its own.
    targets=$(while read -r line; do
        dir=$(sed -E 's/^cmake --build ([^ ]+).*/\1/' <<<"$line")
        for t in $(sed -E 's/.* --target ([^-][^ ]*( [^-][^ ]*)*).*/\1/' <<<"$line"); do
            (cd "$work" && cmake --build "$dir" --target "$t" -- -n 2>&1)
        done
    done <<<"$builds" | grep -oE 'CMakeFiles/[A-Za-z0-9_.+-]+\.dir/' | sed -E 's|CMakeFiles/(.*)\.dir/|\1|' | sort -u)
    for t in synclok synclok-sim; do
        grep -qx "$t" <<<"$targets" || fail "make $goal does not build $t (builds: $(echo $targets))"
    done
    for t in $targets; do
        [[ $allowed == *" $t "* ]] || fail "make $goal also builds $t"
    done
done

exit $((failures > 0))
