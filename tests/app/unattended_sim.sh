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
#   busy          an automatic set whose every dial is busy: exit 1 at once,
#                 the log and the result line saying "line busy"
#   answers       each of the modem's final answers to a dial (BUSY, NO
#                 ANSWER, NO DIALTONE, DELAYED, BLACKLISTED, ERROR, NO
#                 CARRIER), in words and as V0's digits: the try ends at
#                 once and the run names the answer
#   lock          the port shared by the UUCP lock file in /run/lock: a live
#                 holder refuses it (exit 1, "port in use by PID N"), a dead
#                 one's lock is taken over, SIGTERM mid-dial removes the
#                 lock, and the pty gets its own 38400 8N1 -hupcl back
#                 (skipped, 77, where /run/lock is not writable)
#   carrier-lost  the line drops during the time code of the simulator's
#                 last call: the program reads the modem's NO CARRIER and
#                 fails on the time signal, not on the device going away
#   clock-log-full  a whole set whose --clock-log cannot be written
#                 (/dev/full): the clock is set, the result line says the
#                 log was not written and why, exit 1
#   call-ptb      a whole automatic set on PTB's European time code, the
#                 service's delay measured: the correction the true offset's
#                 within 2 ms, and the report's PTB lines
#   realtime-refused  --query without CAP_SYS_NICE: the marks' real-time
#                 priority refused, said once on standard error, and the
#                 port's latency settings named there; --no-realtime asks
#                 for none and says nothing of it
#   realtime-refused-screen  the same refusal in a run with a screen (in a
#                 terminal of script(1)'s): said once, after the terminal
#                 is given back, never on the screen
#   json          --query --json: standard output one JSON object with every
#                 field, the result line on standard error
#   signal        SIGTERM during the call: the log says so, exit 143
#   signal-in-hangup  each handled signal (TERM, HUP, INT, QUIT) sent while
#                 the port hangs up at the end of a busy try (its speed
#                 is B0 then): the run still ends with 128 + the signal and
#                 its "stopped by" line last, and the lock goes (root only:
#                 the line is looked at past the program's TIOCEXCL)
#   journal       standard error is the journal's stream (JOURNAL_STREAM):
#                 the journal stamps the lines, the program does not
#   consensus     the unit's unattended set (--samples, --max-step) against a
#                 service whose first and fifth lines name a time an hour
#                 off: marks out of step are damage, nothing is set, exit 1;
#                 then against one whose fifth line is damaged: set from
#                 nine marks, the result line naming the mark left unpaired
#
# Without a screen standard error is the run's log: every line stamped in
# ISO 8601 UTC to the millisecond, no title screen, the result line once.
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
    rm -f "$dir/sim.out"
    mkfifo "$dir/sim.out"
    "$sim" --calls=1 --ring-delay=1 --service-start-delay=1 "$@" </dev/null >"$dir/sim.out" 2>"$dir/sim.err" &
    sim_pid=$!
    exec 3<"$dir/sim.out"
    read -r -t 10 device <&3 || fail "synclok-sim named no device"
}

stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z '

# Runs synclok in $dir with no terminal, under the command in $wrap if any;
# sets $rc. Standard error goes to $dir/err, and its lines without their
# stamps to $dir/log. $setup, when set, is the modem's set-up string in
# place of the settings' (the same length).
wrap=()
setup=

# Stops the simulator of the last start_sim.
stop_sim() {
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    exec 3<&-
    rm -f "$dir/sim.out"
}

run_synclok() {
    cp "$settings" "$dir/KS360.DAT"
    [ -z "$setup" ] || sed -i "s/ATE1F1M1Q0V1S0=0/$setup/" "$dir/KS360.DAT"
    rc=0
    (cd "$dir" && timeout -k 5 "$guard_s" setsid --wait "$without_clock" ${wrap[@]+"${wrap[@]}"} "$synclok" \
        --com1="$device" --carrier=text "$@" \
        </dev/null >"$dir/out" 2>"$dir/err") || rc=$?
    [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || fail "synclok $* still running after $guard_s s"
    unstamp
}

unstamp() { sed -E "s/^$stamp//" "$dir/err" >"$dir/log"; }

# Every line of the log stamped, and no title screen.
expect_stamped() {
    local bare
    bare=$(grep -v -E -m1 "^$stamp" "$dir/err") && fail "a line of the log without its stamp: $bare"
    if grep -q -x -e '3.60' -e 'Sets System Time from U.S. Naval Observatory Time' "$dir/log"; then
        fail "the title screen is in the log"
    fi
    return 0
}

expect_rc() { [ "$rc" -eq "$1" ] || fail "exit status $rc, expected $1"; }

# Standard error as the lines a log keeps: printable ASCII only (no escape
# codes, no raw control bytes), one event a line.
expect_plain_stderr() {
    if LC_ALL=C grep -q '[^ -~]' "$dir/err"; then fail "standard error holds bytes other than printable ASCII"; fi
    expect_stamped
    # A clock or a countdown drawn again in place is not a new event.
    local repeated
    repeated=$(grep -v '^\*$' "$dir/log" | uniq -d | head -1)
    [ -z "$repeated" ] || fail "line written twice in a row: $repeated"
}

# The lines of standard error, in this order (others may come between).
expect_lines_in_order() {
    local at=0 want n
    for want in "$@"; do
        n=$(tail -n +$((at + 1)) "$dir/log" | grep -n -x -F -m1 -- "$want" | cut -d: -f1) ||
            fail "no line '$want' on standard error after line $at"
        at=$((at + n))
    done
}

# Starts an automatic set without a screen (virtual clock) in the
# background, for a test that signals it; sets $run_pid.
start_background_set() {
    cp "$settings" "$dir/KS360.DAT"
    (cd "$dir" && exec "$without_clock" "$synclok" --com1="$device" --carrier=text --no-screen --clock=virtual A \
        </dev/null >"$dir/out" 2>"$dir/err") &
    run_pid=$!
}

# Waits for the run of start_background_set that signal SIG$1 stopped: exit
# 128 + the signal, and the log's last line saying so.
expect_stopped_by() {
    rc=0
    wait "$run_pid" || rc=$?
    expect_rc $((128 + $(kill -l "$1")))
    unstamp
    [ "$(tail -n 1 "$dir/log")" = "synclok: stopped by SIG$1" ] || fail "the log does not end with SIG$1"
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
    expect_lines_in_order "${call_start[@]}" "$banner"
    # The result has its line on standard output, and only there.
    if grep -q -F -x -- "$line" "$dir/log"; then fail "the result line is on standard error too"; fi
    echo "PASS ($case_name): $line"
}

# A failed automatic run: exit 1, nothing on standard output, the notice
# on a line of its own and the result line, with what was not done, last.
failure_case() {
    local notice=$1 result=$2
    shift 2
    run_synclok --no-screen "$@"
    expect_rc 1
    [ ! -s "$dir/out" ] || fail "standard output is not empty"
    expect_plain_stderr
    expect_lines_in_order "${call_start[@]}" "$notice" "$result"
    [ "$(tail -n 1 "$dir/log")" = "$result" ] || fail "the result line is not the last line"
    [ "$(grep -c -x -F -- "$result" "$dir/log")" -eq 1 ] || fail "the result line is in the log more than once"
    echo "PASS ($case_name): exit 1, $result"
}

case $case_name in
query-ahead) query_case 0.250 slow ;;
query-behind) query_case -1.5 fast ;;
query-silent)
    start_sim --time-silent
    failure_case "Time Signal NOT Received" "offset not measured: Time Signal NOT Received" --query
    # The banner of the call that connected stays a line of its own.
    expect_lines_in_order "$banner" "Time Signal NOT Received"
    ;;
carrier-lost)
    # Well after the connect flush, which would discard the no-carrier
    # message with the rest on a loaded machine.
    start_sim --carrier-lost-after=6
    failure_case "Time Signal NOT Received" "offset not measured: Time Signal NOT Received" --query
    # The simulator ends with its last call, so the pty may go while the
    # failed call hangs up: said beneath the notice, never in its place.
    if sed -n '/^Time Signal NOT Received$/q;p' "$dir/log" | grep -q 'device disconnected'; then
        fail "the pty went before the program read NO CARRIER"
    fi
    ;;
busy)
    start_sim --busy
    SECONDS=0
    failure_case "Unable to Complete Call: line busy" "clock not set: Unable to Complete Call: line busy" --clock=virtual A
    # The title's pause, the set-up and the ring; not the minute's wait.
    [ "$SECONDS" -lt 40 ] || fail "a busy line took $SECONDS s to give up"
    ;;
answers)
    for answer in busy:"line busy" no-answer:"no answer" no-dialtone:"no dial tone" \
        delayed:"dialing delayed by the modem" blacklisted:"number blacklisted by the modem" \
        error:"modem error" no-carrier:"no carrier"; do
        code=${answer%%:*} cause=${answer#*:}
        for setup in "" ATE1F1M1Q0V0S0=0; do
            # DELAYED and BLACKLISTED have no digit every modem agrees on.
            [ -n "$setup" ] && { [ "$code" = delayed ] || [ "$code" = blacklisted ]; } && continue
            start_sim --dial-answer="$code"
            SECONDS=0
            failure_case "Unable to Complete Call: $cause" "clock not set: Unable to Complete Call: $cause" --clock=virtual A
            [ "$SECONDS" -lt 40 ] || fail "$code${setup:+ (V0)} took $SECONDS s to give up"
            stop_sim
        done
    done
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
    grep -q -E -x '[0-9]{5} [0-9]{3} [0-9]{6} UTC' "$dir/log" || fail "no time line on standard error"
    grep -q -x '\*' "$dir/log" || fail "no on-time mark on standard error"
    expect_lines_in_order "$banner" "Days & Dates Adjusted to Local Time"
    for label in "Computer time was:" "Adjusted USNO time is:" "Computer Time set to:" \
        "Computer Date was:" "Adjusted USN Date is:" "Computer date set to:"; do
        grep -q -x -- "$label *[0-9:-]*" "$dir/log" || fail "no report line '$label'"
    done
    echo "PASS ($case_name): $(cat "$dir/out")"
    ;;
clock-log-full)
    start_sim --true-offset=2.5
    run_synclok --no-screen --clock=virtual --clock-log=/dev/full A
    expect_rc 1
    grep -q -x 'clock set to [0-9:]\{8\} [0-9-]\{10\} Eastern [A-Za-z]* Time, correction +2\.[0-9]* s; clock log not written: /dev/full: No space left on device' "$dir/out" ||
        fail "standard output is not the result line of a set with its log lost: $(cat "$dir/out")"
    echo "PASS ($case_name): exit 1, $(cat "$dir/out")"
    ;;
call-ptb)
    # No delay on the pty: a measured 0 ms brings each boundary onto its second.
    start_sim --true-offset=2.5 --ptb-measured-ms=0
    run_synclok --no-screen --clock=virtual --service=ptb A
    expect_rc 0
    line=$(cat "$dir/out")
    [[ $line =~ ^clock\ set\ to\ [0-9:]{8}\ [0-9-]{10}\ Eastern\ [A-Za-z]*\ Time,\ correction\ (\+2\.[0-9]*)\ s$ ]] ||
        fail "standard output is not the result line: $line"
    awk -v c="${BASH_REMATCH[1]}" 'BEGIN { d = (c - 2.5) * 1000; exit !(d <= 2 && d >= -2) }' ||
        fail "correction ${BASH_REMATCH[1]} s, expected 2.5 s +- 2 ms"
    expect_plain_stderr
    expect_lines_in_order "Opening Communications File" "Setting-up Modem" "Dialing PTB Time Service" \
        '*******************  Connected to PTB Time Service  *******************' \
        "Days & Dates Adjusted to Local Time"
    grep -q -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}[:AB][0-9]{2}:[0-9]{2} MES?Z ' "$dir/log" ||
        fail "no PTB time line on standard error"
    for label in "Adjusted PTB time is:" "Adjusted PTB Date is:" "Service's local time is:" \
        "Next summer time change:" "Line delay:"; do
        grep -q -- "^$label" "$dir/log" || fail "no report line '$label'"
    done
    grep -q -x 'Line delay: *0 ms, measured by the service' "$dir/log" || fail "the delay is not said to be measured"
    echo "PASS ($case_name): $line"
    ;;
realtime-refused)
    # Root drops the capability; anyone else lacks it already.
    if [ "$(id -u)" = 0 ]; then wrap=(capsh --drop=cap_sys_nice -- -c 'exec "$@"' synclok); fi
    refusal='synclok: the marks wait without real-time priority (CAP_SYS_NICE grants it): sched_setscheduler: Operation not permitted'
    start_sim
    run_synclok --no-screen --query --samples=3
    expect_rc 0
    [ "$(grep -c -x -F -- "$refusal" "$dir/log")" -eq 1 ] || fail "the refused priority is not said exactly once"
    grep -q -x "synclok: $device: no low-latency flag (not a serial driver's tty): Inappropriate ioctl for device" \
        "$dir/log" || fail "the port's low-latency flag is not named"
    # A pseudo-terminal has no sysfs settings: the flag's line is all.
    if grep -q 'receive trigger or latency timer' "$dir/log"; then fail "a pseudo-terminal's sysfs settings looked for"; fi
    start_sim
    run_synclok --no-screen --query --samples=3 --no-realtime
    expect_rc 0
    if grep -q 'the marks wait' "$dir/log"; then fail "--no-realtime still asked for real time"; fi
    echo "PASS ($case_name): refused once, and not asked with --no-realtime"
    ;;
realtime-refused-screen)
    refusal='synclok: the marks wait without real-time priority (CAP_SYS_NICE grants it): sched_setscheduler: Operation not permitted'
    drop=()
    if [ "$(id -u)" = 0 ]; then drop=(capsh --drop=cap_sys_nice -- -c 'exec "$@"' synclok); fi
    start_sim
    cp "$settings" "$dir/KS360.DAT"
    printf -v command '%q ' "$without_clock" ${drop[@]+"${drop[@]}"} "$synclok" --com1="$device" --carrier=text \
        --clock=virtual A
    rc=0
    (cd "$dir" && TERM=xterm timeout -k 5 "$guard_s" script -qfec "$command" "$dir/typescript" </dev/null >/dev/null 2>&1) ||
        rc=$?
    expect_rc 0
    # Everything the terminal got, the screen's escapes included: the
    # refusal once, and only after the last return from the full screen.
    python3 - "$dir/typescript" "$refusal" <<'PY' || fail "the refusal is not said once after the screen"
import sys
out, said = open(sys.argv[1], "rb").read(), sys.argv[2].encode()
sys.exit(not (out.count(said) == 1 and out.find(said) > out.rfind(b"\x1b[?1049l") >= 0))
PY
    echo "PASS ($case_name): refused once, after the screen"
    ;;
json)
    start_sim --true-offset=0.250
    run_synclok --no-screen --query --json
    expect_rc 0
    [ "$(wc -l <"$dir/out")" -eq 1 ] || fail "standard output holds more than one line"
    object=$(cat "$dir/out")
    num='-?[0-9]+(\.[0-9]+)?'
    fields="\"result\":\"measured\",\"service\":\"usno\",\"offset_s\":0\.2[0-9]{5},\"correction_s\":null,"
    fields+="\"marks\":10,\"marks_used\":10,\"spread_ms\":$num,\"calibrated\":null,\"line_delay_s\":$num,"
    fields+="\"local_time_checked\":null,"
    fields+="\"utc\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}Z\",\"samples_sent\":null,\"samples_too_old\":null,"
    fields+="\"error\":null"
    [[ $object =~ ^\{$fields\}$ ]] || fail "standard output is not the JSON result: $object"
    expect_plain_stderr
    grep -q -E -x 'offset \+0\.2[0-9]{5} s .*slow' "$dir/log" || fail "no result line on standard error"
    echo "PASS ($case_name): $object"
    ;;
signal)
    start_sim
    cp "$settings" "$dir/KS360.DAT"
    (cd "$dir" && exec setsid "$without_clock" "$synclok" --com1="$device" --carrier=text --no-screen --query --json \
        </dev/null >"$dir/out" 2>"$dir/err") &
    pid=$!
    # Stopped once the call is on.
    for _ in $(seq 100); do grep -q 'Connected to' "$dir/err" 2>/dev/null && break; sleep 0.1; done
    kill -TERM "$pid" 2>/dev/null || true
    rc=0
    wait "$pid" || rc=$?
    unstamp
    expect_rc 143
    expect_stamped
    [ "$(tail -n 1 "$dir/log")" = "synclok: stopped by SIGTERM" ] || fail "the log does not end with the signal"
    grep -q -F '"result":"failed"' "$dir/out" && grep -q -F '"error":"stopped by SIGTERM"' "$dir/out" ||
        fail "standard output is not the failed result: $(cat "$dir/out")"
    echo "PASS ($case_name): exit 143, stopped by SIGTERM"
    ;;
journal)
    start_sim --time-silent
    cp "$settings" "$dir/KS360.DAT"
    rc=0
    # systemd names the stream it connected by its device and inode.
    (cd "$dir" && exec 2>"$dir/err" && JOURNAL_STREAM=$(stat -L -c '%d:%i' /proc/self/fd/2) \
        timeout -k 5 "$guard_s" setsid --wait "$without_clock" "$synclok" --com1="$device" --carrier=text \
        --no-screen --query </dev/null >"$dir/out") || rc=$?
    expect_rc 1
    if grep -q -E "^$stamp" "$dir/err"; then fail "the program stamps lines the journal stamps itself"; fi
    [ "$(tail -n 1 "$dir/err")" = "offset not measured: Time Signal NOT Received" ] || fail "no result line last"
    echo "PASS ($case_name): unstamped for the journal"
    ;;
lock)
    [ -w /run/lock ] || { echo "SKIP ($case_name): /run/lock is not writable"; exit 77; }
    start_sim --never-connects --no-answer-delay=120
    resolved=$(readlink -f "$device")
    name=${resolved#/dev/}
    lock=/run/lock/LCK..${name//\//_}
    holder_pid=
    trap 'rm -f "$lock"; [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true; cleanup' EXIT
    # The line as a terminal program may leave it: 38400 8N1, no hang-up
    # on close.
    stty -F "$device" 38400 cs8 -parenb -cstopb -hupcl
    sleep 300 &
    holder_pid=$!
    printf '%10d\n' "$holder_pid" >"$lock"
    run_synclok --no-screen --clock=virtual A
    expect_rc 1
    grep -q "port in use by PID $holder_pid\$" "$dir/err" || fail "the live holder's PID is not named"
    [ "$(cat "$lock")" = "$(printf '%10d' "$holder_pid")" ] || fail "the live holder's lock was touched"
    kill "$holder_pid"
    wait "$holder_pid" 2>/dev/null || true

    # The holder is gone: its lock is taken over. Each handled signal in
    # the middle of the call ends the run, the lock goes with it and the
    # line gets its settings back. (The log holds a line back until the
    # screen moves on, so the set-up is waited for.)
    for sig in TERM QUIT; do
        stty -F "$device" 38400 cs8 -parenb -cstopb -hupcl
        start_background_set
        for _ in $(seq 300); do grep -q -E "^($stamp)?Setting-up Modem\$" "$dir/err" && break; sleep 0.1; done
        grep -q -E "^($stamp)?Setting-up Modem\$" "$dir/err" || fail "the modem was never set up"
        sleep 4
        owner=$(tr -d ' \n' <"$lock")
        [ "$(cat "/proc/$owner/comm" 2>/dev/null)" = synclok ] || fail "the lock names PID $owner, not synclok"
        [ "$(wc -c <"$lock")" -eq 11 ] || fail "the lock is not ten characters and a newline"
        [ "$(stat -c %a "$lock")" = 644 ] || fail "the lock's mode is $(stat -c %a "$lock"), not 644"
        kill -"$sig" "$owner"
        expect_stopped_by "$sig"
        [ ! -e "$lock" ] || fail "the lock is left after SIG$sig"
        settings_now=$(stty -F "$device" -a)
        for want in "speed 38400 baud" " cs8 " " -parenb " " -hupcl "; do
            [[ " ${settings_now//$'\n'/ } " == *"$want"* ]] ||
                fail "the line was not given back its settings after SIG$sig ($want): $settings_now"
        done
    done
    echo "PASS ($case_name): refused by a live holder, lock taken over and removed on SIGTERM and SIGQUIT, line restored"
    ;;
signal-in-hangup)
    [ "$(id -u)" -eq 0 ] || { echo "SKIP ($case_name): the line cannot be looked at past TIOCEXCL"; exit 77; }
    for sig in TERM HUP INT QUIT; do
        start_sim --busy
        start_background_set
        # The hang-up is the half second the line's speed is 0.
        hanging_up=
        for _ in $(seq 3000); do
            [ "$(stty -F "$device" speed 2>/dev/null)" = 0 ] && { hanging_up=1; break; }
            kill -0 "$run_pid" 2>/dev/null || break
            sleep 0.01
        done
        [ -n "$hanging_up" ] || fail "the port was never seen hanging up (SIG$sig)"
        kill -"$sig" "$run_pid"
        expect_stopped_by "$sig"
        grep -q -x "clock not set: Unable to Complete Call: line busy" "$dir/log" || fail "the busy try's result is not kept"
        stop_sim
    done
    echo "PASS ($case_name): a signal during the hang-up still ends the run with its line"
    ;;
consensus)
    start_sim --true-offset=2.5 --wrong-lines=0,4
    run_synclok --no-screen --clock=virtual --samples=9 --max-step=1000 A
    expect_rc 1
    grep -q -x 'clock not set: marks out of step with the seconds they name' "$dir/log" ||
        fail "the log does not end with the marks out of step"
    [ ! -s "$dir/out" ] || fail "standard output holds $(cat "$dir/out")"
    expect_plain_stderr
    stop_sim
    start_sim --true-offset=2.5 --bad-lines=4
    run_synclok --no-screen --clock=virtual --samples=9 --max-step=1000 A
    expect_rc 0
    grep -q -x 'clock set to [0-9:]\{8\} [0-9-]\{10\} Eastern [A-Za-z]* Time, correction +2\.[0-9]\{4\} s (median of 9 marks, 1 unpaired, spread [0-9]*\.[0-9][0-9] ms)' "$dir/out" ||
        fail "standard output is not the result line of nine marks, one unpaired: $(cat "$dir/out")"
    expect_plain_stderr
    echo "PASS ($case_name): $(cat "$dir/out")"
    ;;
*)
    echo "unattended_sim.sh: unknown case $case_name" >&2
    exit 2
    ;;
esac
