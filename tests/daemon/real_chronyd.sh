#!/usr/bin/env bash
# A real chronyd reads what synclok feeds it. synclok-sim plays a time
# service whose true time runs 0.250 s ahead of the system clock; synclok
# makes a whole call to it without a screen and hands its ten marks to
# chronyd's SOCK reference clock, then makes a second call for the SHM one.
# chronyc must show each source reachable with the local clock 250 ms slow
# (an offset of -0.250 s: chronyc counts positive when the local clock is
# ahead). A sign error here would steer every clock of a network the wrong
# way. synclok holds every sample until the run is judged and sends the
# agreeing ones then, with the poll the shipped configuration has (chronyd
# takes no sample older than 2^(poll+1) s) and, to the SHM segment, a
# second apart: chronyd's own log of raw reference-clock samples must hold
# every sample synclok says it fed, not only one.
#
# Nothing here can set this machine's clock. synclok only feeds (its clock
# is read and never set). chronyd runs with -x, and under capsh without
# CAP_SYS_TIME, after the shell it becomes has proven by reading
# /proc/self/status that the capability is in none of its sets
# (chronyd_no_clock.sh); nothing calls a function that sets a clock.
# chronyd runs in the foreground with a private configuration in a
# mode-0700 directory (no NTP or command port, its own command socket, pid
# and drift files) and is stopped by its pid when the script ends, however
# it ends.
#
# Usage: tests/daemon/real_chronyd.sh SYNCLOK SYNCLOK_SIM KS360.DAT
# Exit 0 passed, 1 failed, 77 skipped (not root, or chronyd, chronyc or
# capsh missing, outside CI; in CI those fail).
set -euo pipefail

usage="usage: real_chronyd.sh SYNCLOK SYNCLOK_SIM KS360.DAT"
synclok=$(realpath "${1:?$usage}")
sim=$(realpath "${2:?$usage}")
settings=$(realpath "${3:?$usage}")
here=$(cd "$(dirname "$0")" && pwd)
without_clock=$here/../support/without_clock.sh  # synclok too runs unable to set the clock
offset=0.250        # the simulator's true time minus the system clock, seconds
poll=$(sed -n 's/^refclock SOCK .* poll \([0-9]*\) .*/\1/p' "$here/../../dist/chrony-synclok.conf")
[ -n "$poll" ] || { echo "FAIL: no poll in dist/chrony-synclok.conf" >&2; exit 1; }
expect_ms=-250      # what chronyc must show for it
tolerance_ms=25
PATH=$PATH:/usr/sbin:/sbin

skip() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $* (CI installs what this test needs)" >&2
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    if [ -n "${dir:-}" ] && [ -s "$dir/chronyd.log" ]; then
        echo "--- chronyd's log:" >&2
        cat "$dir/chronyd.log" >&2
    fi
    exit 1
}

[ "$(id -u)" = 0 ] || skip "needs root to start chronyd"
for tool in chronyd chronyc capsh ipcs ipcrm; do
    command -v "$tool" >/dev/null || skip "$tool not found (Debian packages chrony, libcap2-bin, util-linux)"
done

dir=$(mktemp -d /tmp/synclok-chronyd.XXXXXX)
chmod 0700 "$dir"
sock=$dir/refclock.sock
cmdsock=$dir/chronyd.sock
chronyd_pid=
sim_pid=

# An SHM unit whose segment nobody has now, so the one chronyd makes for it
# is ours to remove afterwards.
shm_key() { printf '0x%08x' $((0x4e545030 + $1)); }
keys=" $(ipcs -m | awk '$1 ~ /^0x/ {print tolower($1)}' | tr '\n' ' ') "
unit=
for u in $(seq 8 63); do
    case $keys in *" $(shm_key "$u") "*) ;; *) unit=$u; break ;; esac
done
[ -n "$unit" ] || fail "no free SHM unit in 8..63"

cleanup() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [ -n "$chronyd_pid" ] && kill -0 "$chronyd_pid" 2>/dev/null; then
        kill "$chronyd_pid" 2>/dev/null || true
        wait "$chronyd_pid" 2>/dev/null || true
    fi
    ipcrm -M "$(shm_key "$unit")" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

# noselect: with -x chronyd only pretends to correct the clock, but it does
# count a selected source's offset as corrected, so later samples of that
# source would read near 0. Unselected, each shows the offset as measured.
cat >"$dir/chrony.conf" <<CONF
port 0
cmdport 0
bindcmdaddress $cmdsock
pidfile $dir/chronyd.pid
driftfile $dir/chronyd.drift
logdir $dir
log refclocks
refclock SOCK $sock refid SOCK poll $poll filter 4 noselect
refclock SHM $unit refid SHM poll $poll filter 4 noselect
CONF

# chronyd_no_clock.sh, run by capsh, proves by reading its own capability
# sets that CAP_SYS_TIME is in none of them and only then becomes chronyd:
# the same process, the same sets.
capsh --drop=cap_sys_time -- "$here/chronyd_no_clock.sh" "$dir/chrony.conf" >"$dir/chronyd.log" 2>&1 &
chronyd_pid=$!

for _ in $(seq 100); do
    [ -S "$sock" ] && [ -S "$cmdsock" ] && break
    kill -0 "$chronyd_pid" 2>/dev/null || { wait "$chronyd_pid" || true; fail "chronyd did not start"; }
    sleep 0.1
done
[ -S "$sock" ] && [ -S "$cmdsock" ] || fail "chronyd made no sockets in 10 s"
# The daemon itself, read from outside: the same pid, and no CAP_SYS_TIME.
[ "$(cat "$dir/chronyd.pid")" = "$chronyd_pid" ] || fail "chronyd's pid file names another process"
eff=$(awk '$1 == "CapEff:" {print $2}' "/proc/$chronyd_pid/status")
(( ((16#$eff >> 25) & 1) == 0 )) || fail "chronyd has CAP_SYS_TIME ($eff)"

# The simulator, on a line quicker to answer than the real one, for two
# calls; its first line is the device.
mkfifo "$dir/sim.out"
"$sim" --true-offset="$offset" --calls=2 --ring-delay=1 --service-start-delay=1 \
    <"/dev/null" >"$dir/sim.out" 2>"$dir/sim.err" &
sim_pid=$!
exec 3<"$dir/sim.out"
read -r -t 10 device <&3 || fail "synclok-sim named no device"
cp "$settings" "$dir/KS360.DAT"

# One call that feeds its marks; a guard against a run that hangs, not a
# timed check. Sets $fed to the number of samples it says it fed.
fed=0
feed() {
    local want=$1
    shift
    (cd "$dir" && timeout 120 setsid "$without_clock" "$synclok" --no-screen "$@" --samples=10 --com1="$device" \
        --carrier=text A </dev/null >"$dir/feed.out" 2>"$dir/feed.err") ||
        { cat "$dir/feed.err" >&2; fail "synclok $* failed"; }
    grep -q "^$want" "$dir/feed.out" ||
        { cat "$dir/feed.out" "$dir/feed.err" >&2; fail "synclok $* printed no '$want' line"; }
    cat "$dir/feed.out"
    fed=$(sed -n 's/^fed \([0-9]*\) samples\{0,1\}.*/\1/p' "$dir/feed.out" | head -1)
}

# One reference clock's 'Last sample' (its adjusted offset) in chronyc's
# CSV: mode,state,name,stratum,poll,reach,lastrx,adjusted,measured,error.
# chronyd makes its filtered sample at the reference clock's next poll, up
# to 2^poll s after the samples came.
expect_source() {
    local refid=$1 line reach ms sources
    for _ in $(seq $(((1 << poll) + 10))); do
        sources=$(chronyc -c -h "$cmdsock" sources) || fail "chronyc could not read chronyd's sources"
        line=$(awk -F, -v id="$refid" '$1 == "#" && $3 == id' <<<"$sources")
        [ -n "$line" ] || fail "chronyd lists no reference clock $refid"
        reach=$(cut -d, -f6 <<<"$line")
        [ "$((8#$reach))" -gt 0 ] && break
        sleep 1
    done
    echo "$sources"
    [ "$((8#$reach))" -gt 0 ] || fail "$refid not reachable (reach $reach)"
    ms=$(awk -F, '{printf "%.3f", $8 * 1000}' <<<"$line")
    awk -v ms="$ms" -v want="$expect_ms" -v tol="$tolerance_ms" \
        'BEGIN { d = ms - want; exit !(d <= tol && d >= -tol) }' ||
        fail "$refid offset $ms ms, expected $expect_ms ms +- $tolerance_ms ms"
    echo "$refid: reach $reach, last sample $ms ms"
}
# The raw samples chronyd logged for a reference clock: their driver-poll
# column is a number (a filtered sample's is "-").
raw_samples() { awk -v id="$1" '$3 == id && $4 ~ /^[0-9]+$/' "$dir/refclocks.log" 2>/dev/null | wc -l; }
# Every sample fed shows in chronyd's log; the log is written as samples
# come, so a short wait covers the last one's line only.
expect_all_logged() {
    local refid=$1 want=$2 got=0
    for _ in $(seq 50); do
        got=$(raw_samples "$refid")
        [ "$got" -ge "$want" ] && break
        sleep 0.1
    done
    [ "$got" -eq "$want" ] || fail "$refid: synclok fed $want samples, chronyd logged $got raw samples"
    echo "$refid: all $want samples fed are in chronyd's log"
}

feed "fed 10 samples to chronyd at $sock, median offset +0.2" --chrony-sock="$sock"
expect_source SOCK
expect_all_logged SOCK "$fed"
feed "fed 10 samples to" --shm="$unit"
expect_source SHM
expect_all_logged SHM "$fed"
echo "PASS: chronyd sees the local clock ${expect_ms#-} ms slow on both reference clocks, every sample fed"
