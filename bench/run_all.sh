#!/bin/sh
# Builds synclok and every benchmark under bench/, runs them one after the
# other and prints their figures against the targets.
#
#   bench/run_all.sh                  all of them, built in ./build (as `make` does)
#   bench/run_all.sh carrier_wait     only the ones named
#   bench/run_all.sh query_call chrony_offset   the unattended calls (chrony_offset
#                                     needs root, chrony and capsh, else "not run", 2)
#   BUILD=build-x JOBS=4 bench/run_all.sh
#   LIMIT=900 bench/run_all.sh        seconds one benchmark may take (3600)
#
# Each benchmark states the longest it takes (`BENCH --budget`, which
# follows from its settings: real_line's from SYNCLOK_BENCH_CALLS and its
# delays) and stops itself there. One that states more than LIMIT is not
# started, so every benchmark that is started runs to its end; the time-out
# around it, a little past its stated time, is only a backstop.
#
# A benchmark joins the table by printing lines of the form
#   RESULT|figure|measured|unit|target|PASS, FAIL or INFO|load
# (load: the machine's one-minute load average when the figure was made)
#
# Exit status 0 when every target is met, 1 when one is missed, 2 when a
# benchmark could not run, did not finish, or was not started.
set -u

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-build}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
JOBS=${JOBS:-2}
LIMIT=${LIMIT:-3600}
# Past a benchmark's stated time: its own stop and clean-up.
GRACE=15

BENCHES="$*"
if [ -z "$BENCHES" ]; then
    for src in "$ROOT"/bench/*.cpp; do
        BENCHES="$BENCHES $(basename "$src" .cpp)"
    done
fi
TARGETS="synclok"
# The stand-alone simulator, for the benchmarks that dial it.
[ -f "$ROOT/src/app/sim_main.cpp" ] && TARGETS="$TARGETS synclok-sim"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSYNCLOK_BENCH=ON >/dev/null || exit 2
# shellcheck disable=SC2086
cmake --build "$BUILD" -j"$JOBS" --target $TARGETS $BENCHES || exit 2

LOG=$(mktemp "${TMPDIR:-/tmp}/synclok-runall-log.XXXXXX")
OUT=$(mktemp "${TMPDIR:-/tmp}/synclok-runall-out.XXXXXX")
running=
# Stopped: the benchmark running is stopped too (the time-out passes the
# signal on), so it removes its scratch directory before we go.
stop() {
    trap - INT TERM HUP
    if [ -n "$running" ]; then
        kill -TERM "$running" 2>/dev/null
        wait "$running" 2>/dev/null
    fi
    exit 2
}
trap 'rm -f "$LOG" "$OUT"' EXIT
trap stop INT TERM HUP

broken=0
for b in $BENCHES; do
    stated=$("$BUILD/$b" --budget 2>/dev/null)
    case $stated in
    '' | *[!0-9]*)
        echo "!! $b states no time (--budget); not started"
        echo "RESULT|$b not started|-|-|-|FAIL" >>"$LOG"
        broken=1
        continue
        ;;
    esac
    if [ "$stated" -gt "$LIMIT" ]; then
        echo "!! $b takes up to $stated s, more than LIMIT=$LIMIT s; not started"
        echo "RESULT|$b not started (up to $stated s)|-|-|<= $LIMIT|FAIL" >>"$LOG"
        broken=1
        continue
    fi
    echo "== $b (up to $stated s)"
    began=$(date +%s)
    SYNCLOK_BIN="$BUILD/synclok" timeout -k 5 $((stated + GRACE)) "$BUILD/$b" >"$OUT" 2>&1 &
    running=$!
    wait "$running"
    rc=$?
    running=
    took=$(($(date +%s) - began))
    grep -v '^RESULT|' "$OUT"
    grep '^RESULT|' "$OUT" >>"$LOG"
    verdict=PASS
    [ "$took" -gt "$stated" ] && verdict=FAIL
    echo "RESULT|$b: run time|$took|s|<= $stated|$verdict" >>"$LOG"
    # A benchmark exits 1 for a target it missed; that is a FAIL in the
    # table, not a benchmark that could not run.
    if [ "$rc" -eq 1 ] && grep -q '^RESULT|.*|FAIL$' "$OUT" && ! grep -q 'ERROR OCCURRED' "$OUT"; then
        :
    elif [ "$rc" -ne 0 ] || grep -q 'ERROR OCCURRED' "$OUT"; then
        echo "!! $b did not complete (exit status $rc)"
        echo "RESULT|$b did not complete|-|-|-|FAIL" >>"$LOG"
        broken=1
    fi
done

echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo
awk -F'|' '
    BEGIN { printf "%-56s %12s %-8s %-10s %-7s %s\n", "figure", "measured", "unit", "target", "verdict", "load"
            printf "%-56s %12s %-8s %-10s %-7s %s\n", "------", "--------", "----", "------", "-------", "----" }
    $1 == "RESULT" { printf "%-56s %12s %-8s %-10s %-7s %s\n", $2, $3, $4, $5, $6, $7
                     if ($6 == "FAIL") failed = 1 }
    END { exit failed }' "$LOG"
missed=$?

[ "$broken" -ne 0 ] && exit 2
[ "$missed" -ne 0 ] && exit 1
exit 0
