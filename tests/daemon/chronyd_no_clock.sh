#!/usr/bin/env bash
# Becomes chronyd, but only in a process that cannot set the clock. Run it
# as `capsh --drop=cap_sys_time -- chronyd_no_clock.sh CONF`: capsh execs
# the shell running this, which execs chronyd, so the sets read here from
# /proc/self/status are the very sets chronyd starts with. It refuses to go
# on when CAP_SYS_TIME (bit 25) is in any set an exec could take it from.
# The proof is by reading only: nothing here calls a function that sets a
# clock. chronyd runs in the foreground with -x as well, so it never tries.
#
# Usage: chronyd_no_clock.sh CONF   (exit 3 when the clock could be set)
set -u
conf=${1:?usage: chronyd_no_clock.sh CONF}
seen=0
while read -r name value; do
    case $name in
    CapInh: | CapPrm: | CapEff: | CapBnd: | CapAmb:)
        echo "synclok rig: $name $value"
        if (((16#$value >> 25) & 1)); then
            echo "synclok rig: CAP_SYS_TIME is in $name: not starting chronyd"
            exit 3
        fi
        seen=$((seen + 1))
        ;;
    esac
done </proc/self/status
if [ "$seen" -lt 4 ]; then
    echo "synclok rig: capability sets not found"
    exit 3
fi
exec chronyd -d -x -u root -f "$conf"
