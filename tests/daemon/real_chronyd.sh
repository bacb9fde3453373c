#!/usr/bin/env bash
# A real chronyd reads what we feed it: samples of a true time 0.250 s ahead
# of the system clock go to its SOCK and SHM reference clocks, and chronyc
# must show both sources reachable with the local clock 250 ms slow (an
# offset of -0.250 s: chronyc counts positive when the local clock is
# ahead). A sign error here would steer every clock of a network the wrong
# way.
#
# chronyd never gets the power to set this machine's clock: it runs with -x,
# and under capsh without CAP_SYS_TIME, after the shell it becomes has
# proven by reading /proc/self/status that the capability is in none of its
# sets. Nothing here calls a function that sets a clock. chronyd runs in the
# foreground with a private configuration in a mode-0700 directory (no NTP
# or command port, its own command socket, pid and drift files) and is
# stopped by its pid when the script ends, however it ends.
#
# Usage: tests/daemon/real_chronyd.sh FEED_PROBE
# Exit 0 passed, 1 failed, 77 skipped (not root, or chronyd, chronyc or
# capsh missing, outside CI; in CI those fail).
set -euo pipefail

probe=${1:?usage: real_chronyd.sh FEED_PROBE}
offset=0.250        # true time minus system time, seconds, as fed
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
refclock SOCK $sock refid SOCK poll 2 filter 4 noselect
refclock SHM $unit refid SHM poll 2 filter 4 noselect
CONF

# The shell that capsh starts reads its own capability sets, refuses to go
# on when CAP_SYS_TIME (bit 25) is in any set an exec could take it from,
# and only then becomes chronyd: the same process, the same sets.
capsh --drop=cap_sys_time -- -c '
    seen=0
    while read -r name value; do
        case $name in
        CapInh: | CapPrm: | CapEff: | CapBnd: | CapAmb:)
            echo "synclok rig: $name $value"
            if (( (16#$value >> 25) & 1 )); then
                echo "synclok rig: CAP_SYS_TIME is in $name: not starting chronyd"
                exit 3
            fi
            seen=$((seen + 1)) ;;
        esac
    done </proc/self/status
    if [ "$seen" -lt 4 ]; then echo "synclok rig: capability sets not found"; exit 3; fi
    exec chronyd -d -x -u root -f "$1"
' synclok-rig "$dir/chrony.conf" >"$dir/chronyd.log" 2>&1 &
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

# The feeder: samples of a true time $offset s ahead of the system clock on
# both reference clocks. The program itself takes the probe's place here
# once it feeds (a simulated service at this true offset and a call that
# feeds its marks to $sock, then one to SHM $unit).
feed() {
    "$probe" --chrony-sock="$sock" --shm="$unit" --offset="$offset" --samples=20 --interval=1
}
feed || fail "the feeder failed"

sources=$(chronyc -c -h "$cmdsock" sources) || fail "chronyc could not read chronyd's sources"
echo "$sources"

# One reference clock's 'Last sample' (its adjusted offset) in chronyc's
# CSV: mode,state,name,stratum,poll,reach,lastrx,adjusted,measured,error.
expect_source() {
    local refid=$1 line reach ms
    line=$(awk -F, -v id="$refid" '$1 == "#" && $3 == id' <<<"$sources")
    [ -n "$line" ] || fail "chronyd lists no reference clock $refid"
    reach=$(cut -d, -f6 <<<"$line")
    [ "$((8#$reach))" -gt 0 ] || fail "$refid not reachable (reach $reach)"
    ms=$(awk -F, '{printf "%.3f", $8 * 1000}' <<<"$line")
    awk -v ms="$ms" -v want="$expect_ms" -v tol="$tolerance_ms" \
        'BEGIN { d = ms - want; exit !(d <= tol && d >= -tol) }' ||
        fail "$refid offset $ms ms, expected $expect_ms ms +- $tolerance_ms ms"
    echo "$refid: reach $reach, last sample $ms ms"
}
expect_source SOCK
expect_source SHM
echo "PASS: chronyd sees the local clock ${expect_ms#-} ms slow on both reference clocks"
