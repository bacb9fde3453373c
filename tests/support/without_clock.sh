#!/usr/bin/env bash
# Runs a command in a process that cannot set the clock: the tests and
# benchmarks run synclok through this even where its own options only read
# the clock, so that no fault in it can step this machine's time (the suite
# runs as root in CI).
#
# As root it re-runs itself under `capsh --drop=cap_sys_time` and then
# proves, by reading its own capability sets in /proc/self/status, that
# CAP_SYS_TIME (bit 25) is in none an exec could take it from: the command
# it execs starts with exactly these sets. Not root, the process has the
# capability in no set it could use (the bounding set alone does not grant
# it). Nothing here calls a function that sets a clock.
#
# Usage: without_clock.sh COMMAND [ARG...]   (exit 3 when the clock could be set)
set -u
[ $# -gt 0 ] || { echo "usage: without_clock.sh COMMAND [ARG...]" >&2; exit 2; }

if [ "$(id -u)" = 0 ]; then
    sets="CapInh: CapPrm: CapEff: CapBnd: CapAmb:"
    if [ -z "${SYNCLOK_CLOCK_DROPPED:-}" ]; then
        export SYNCLOK_CLOCK_DROPPED=1
        exec capsh --drop=cap_sys_time -- "$0" "$@"
    fi
else
    sets="CapInh: CapPrm: CapEff: CapAmb:"
fi
unset SYNCLOK_CLOCK_DROPPED

seen=0
while read -r name value; do
    case " $sets " in
    *" $name "*)
        if (((16#$value >> 25) & 1)); then
            echo "without_clock: CAP_SYS_TIME is in ${name%:}: not running $1" >&2
            exit 3
        fi
        seen=$((seen + 1))
        ;;
    esac
done </proc/self/status
if [ "$seen" -lt 4 ]; then
    echo "without_clock: capability sets not found in /proc/self/status" >&2
    exit 3
fi
exec "$@"
