#!/usr/bin/env bash
# Becomes chronyd, but only in a process that cannot set the clock. Run it
# as `capsh --drop=cap_sys_time -- chronyd_no_clock.sh CONF`: capsh execs
# the shell running this, which execs tests/support/without_clock.sh, which
# reads the sets chronyd will start with from its own /proc/self/status and
# refuses to go on when CAP_SYS_TIME (bit 25) is in any set an exec could
# take it from. The proof is by reading only: nothing here calls a function
# that sets a clock. chronyd runs in the foreground with -x as well, so it
# never tries.
#
# Usage: chronyd_no_clock.sh CONF   (exit 3 when the clock could be set)
set -u
conf=${1:?usage: chronyd_no_clock.sh CONF}
grep -E '^Cap(Inh|Prm|Eff|Bnd|Amb):' /proc/self/status | sed 's/^/synclok rig: /'
# Already under capsh: the wrapper checks without dropping again.
export SYNCLOK_CLOCK_DROPPED=1
exec "$(dirname "$0")/../support/without_clock.sh" chronyd -d -x -u root -f "$conf"
