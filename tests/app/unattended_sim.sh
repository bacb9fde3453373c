#!/usr/bin/env bash
# The built program run the way a timer or a pipe runs it, against
# synclok-sim on a pseudo-terminal: no terminal at all (setsid, standard
# input from /dev/null, standard output and error to files). Each case is
# one ctest test, so the slow failures run beside the others.
#
#   query-ahead   --query, the true time 0.250 s ahead: "offset +0.2... slow",
#                 within 1 ms, ten marks used
#   query-behind  --query, the true time 1.5 s behind: "... 1.50x s fast"
#   query-silent  --query against a service that never speaks: exit 1
#   call          a whole automatic set (virtual clock) without a screen:
#                 the screens' lines on standard error as plain text, one
#                 event a line, and the result line on standard output
#   busy          an automatic set whose every dial is busy: exit 1
#   consensus     the unit's unattended set (--samples, --max-step) against a
#                 service whose first and fifth lines name a time an hour
#                 off: set from the seven marks that agree, the two named
#
# A run that fails must end by itself and never wait for a key; the time-out
# around each run is a generous guard against a hang, not a timed check.
# synclok runs only with --query (its clock is read, never set) or
# --clock=virtual, and in a process that could not set the clock anyway
# (tests/support/without_clock.sh).
#
# Usage: unattended_sim.sh SYNCLOK SYNCLOK_SIM KS360.DAT CASE
set -euo pipefail

usage="usage: unattended_sim.sh SYNCLOK SYNCLOK_SIM KS360.DAT CASE"
synclok=$(realpath "${1:?$usage}")
sim=$(realpath "${2:?$usage}")
settings=$(realpath "${3:?$usage}")
case_name=${4:?$usage}
without_clock=$(cd "$(dirname "$0")/../support" && pwd)/without_clock.sh

# How close --query must come to the simulator's true offset. The service's
# published lag and the mark's character time are allowed for, and each mark
# is timed from its byte's arrival; what is left is the pty's and the
# scheduler's share, about 0.2 ms here.
tolerance_ms=1
guard_s=240

dir=$(mktemp -d /tmp/synclok-unattended.XXXXXX)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    for f in out err; do
        [ -s "$dir/$f" ] && { echo "--- synclok's standard $f:" >&2; cat -A "$dir/$f" >&2; }
    done
    exit 1
}

# Starts synclok-sim with the given options for one call and sets $device.
start_sim() {
    mkfifo "$dir/sim.out"
    "$sim" --calls=1 --ring-delay=1 --service-start-delay=1 "$@" </dev/null >"$dir/sim.out" 2>"$dir/sim.err" &
    sim_pid=$!
    exec 3<"$dir/sim.out"
    read -r -t 10 device <&3 || fail "synclok-sim named no device"
}

# Runs synclok in $dir with no terminal; sets $rc.
run_synclok() {
    cp "$settings" "$dir/KS360.DAT"
    rc=0
    (cd "$dir" && timeout -k 5 "$guard_s" setsid --wait "$without_clock" "$synclok" --com1="$device" --carrier=text "$@" \
        </dev/null >"$dir/out" 2>"$dir/err") || rc=$?
    [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || fail "synclok $* still running after $guard_s s"
}

expect_rc() { [ "$rc" -eq "$1" ] || fail "exit status $rc, expected $1"; }

# Standard error as the lines a log keeps: printable ASCII only (no escape
# codes, no raw control bytes), one event a line.
expect_plain_stderr() {
    if LC_ALL=C grep -q '[^ -~]' "$dir/err"; then fail "standard error holds bytes other than printable ASCII"; fi
    # A clock or a countdown drawn again in place is not a new event.
    local repeated
    repeated=$(grep -v '^\*$' "$dir/err" | uniq -d | head -1)
    [ -z "$repeated" ] || fail "line written twice in a row: $repeated"
}

# The lines of standard error, in this order (others may come between).
expect_lines_in_order() {
    local at=0 want n
    for want in "$@"; do
        n=$(tail -n +$((at + 1)) "$dir/err" | grep -n -x -F -m1 -- "$want" | cut -d: -f1) ||
            fail "no line '$want' on standard error after line $at"
        at=$((at + n))
    done
}

banner='******************  Connected to US Naval Observatory *****************'
call_start=("Opening Communications File" "Setting-up Modem" "Dialing U.S. Naval Observatory")

# --query against a true time OFFSET seconds ahead of the system clock:
# the printed offset, the word for its sign, and the amount.
query_case() {
    local offset=$1 word=$2
    start_sim --true-offset="$offset"
    run_synclok --no-screen --query
    expect_rc 0
    local line
    line=$(cat "$dir/out")
    [[ $line =~ ^offset\ ([+-][0-9]+\.[0-9]{6})\ s\ \(median\ of\ 10\ marks,\ spread\ [0-9]+\.[0-9]{2}\ ms\):\ the\ clock\ is\ ([0-9.]+)\ (ms|s)\ (slow|fast)$ ]] ||
        fail "standard output is not one offset line: $line"
    local measured=${BASH_REMATCH[1]} amount=${BASH_REMATCH[2]} unit=${BASH_REMATCH[3]} sign=${BASH_REMATCH[4]}
    [ "$sign" = "$word" ] || fail "the clock is said to be $sign, expected $word: $line"
    awk -v m="$measured" -v want="$offset" -v tol="$tolerance_ms" \
        'BEGIN { d = (m - want) * 1000; exit !(d <= tol && d >= -tol) }' ||
        fail "offset $measured s, expected $offset s +- $tolerance_ms ms"
    # The amount is the offset's size, in ms below a second.
    awk -v m="$measured" -v a="$amount" -v u="$unit" \
        'BEGIN { s = m < 0 ? -m : m; v = u == "ms" ? a / 1000 : a; exit !((u == "ms") == (s < 1) && v - s < 0.001 && s - v < 0.001) }' ||
        fail "the amount $amount $unit does not match the offset $measured s"
    expect_plain_stderr
    expect_lines_in_order "${call_start[@]}" "$banner" "$line"
    echo "PASS ($case_name): $line"
}

# A failed automatic run: exit 1, nothing on standard output, the notice
# on a line of its own and the result line last.
failure_case() {
    local notice=$1
    shift
    run_synclok --no-screen "$@"
    expect_rc 1
    [ ! -s "$dir/out" ] || fail "standard output is not empty"
    expect_plain_stderr
    expect_lines_in_order "${call_start[@]}" "$notice" "clock not set: $notice"
    [ "$(tail -n 1 "$dir/err")" = "clock not set: $notice" ] || fail "the result line is not the last line"
    echo "PASS ($case_name): exit 1, clock not set: $notice"
}

case $case_name in
query-ahead) query_case 0.250 slow ;;
query-behind) query_case -1.5 fast ;;
query-silent)
    start_sim --time-silent
    failure_case "Time Signal NOT Received" --query
    # The banner of the call that connected stays a line of its own.
    expect_lines_in_order "$banner" "Time Signal NOT Received"
    ;;
busy)
    start_sim --busy
    failure_case "Unable to Complete Call" --clock=virtual A
    ;;
call)
    start_sim --true-offset=2.5
    run_synclok --no-screen --clock=virtual A
    expect_rc 0
    grep -q -x 'clock set to [0-9:]\{8\} [0-9-]\{10\} Eastern [A-Za-z]* Time, correction +2\.[0-9]* s' "$dir/out" ||
        fail "standard output is not the result line"
    [ "$(wc -l <"$dir/out")" -eq 1 ] || fail "standard output holds more than the result line"
    expect_plain_stderr
    expect_lines_in_order "${call_start[@]}" "$banner"
    grep -q -E -x '[0-9]{5} [0-9]{3} [0-9]{6} UTC' "$dir/err" || fail "no time line on standard error"
    grep -q -x '\*' "$dir/err" || fail "no on-time mark on standard error"
    expect_lines_in_order "$banner" "Days & Dates Adjusted to Local Time"
    for label in "Computer time was:" "Adjusted USNO time is:" "Computer Time set to:" \
        "Computer Date was:" "Adjusted USN Date is:" "Computer date set to:"; do
        grep -q -x -- "$label *[0-9:-]*" "$dir/err" || fail "no report line '$label'"
    done
    echo "PASS ($case_name): $(cat "$dir/out")"
    ;;
consensus)
    start_sim --true-offset=2.5 --wrong-lines=0,4
    run_synclok --no-screen --clock=virtual --samples=9 --max-step=1000 A
    expect_rc 0
    grep -q -x 'clock set to [0-9:]\{8\} [0-9-]\{10\} Eastern [A-Za-z]* Time, correction +2\.[0-9]\{4\} s (median of 7 of 9 marks, 2 rejected, spread [0-9]*\.[0-9][0-9] ms)' "$dir/out" ||
        fail "standard output is not the result line of seven marks of nine"
    expect_plain_stderr
    echo "PASS ($case_name): $(cat "$dir/out")"
    ;;
*)
    echo "unattended_sim.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
