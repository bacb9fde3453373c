#!/usr/bin/env bash
# systemd-analyze verify on a copy of each unit whose ExecStart names the
# built program (verify fails on a program that is not there), with the
# built manual pages for the units' Documentation=. Success is exit 0 and
# not a word of output. Every service may also wait for its marks at
# real-time priority with its memory locked.
# Usage: units_test.sh BUILD_DIR DIST_DIR MAN_DIR
set -u
build=$1 dist=$2 mandir=$3
command -v systemd-analyze >/dev/null ||
    { echo "systemd-analyze not found: install systemd (.ci/run does)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for unit in "$dist"/*.service "$dist"/*.timer; do
    sed "s|^ExecStart=/usr/bin/synclok|ExecStart=$build/synclok|" "$unit" > "$work/${unit##*/}"
    grep -q "^ExecStart=$build/synclok" "$work/${unit##*/}" ||
        [[ $unit == *.timer ]] || { echo "${unit##*/}: no ExecStart=/usr/bin/synclok"; exit 1; }
done
for unit in "$dist"/*.service; do
    grep -q '^RestrictRealtime=yes' "$unit" && { echo "${unit##*/}: RestrictRealtime=yes refuses the marks' priority"; exit 1; }
    for cap in CAP_SYS_NICE CAP_IPC_LOCK; do
        grep -q "^CapabilityBoundingSet=.*\b$cap\b" "$unit" || { echo "${unit##*/}: no $cap in CapabilityBoundingSet"; exit 1; }
    done
    grep -q '^LimitMEMLOCK=' "$unit" || { echo "${unit##*/}: no LimitMEMLOCK="; exit 1; }
done
cd "$work" || exit 1
# A run that needs its administrator is not tried again.
for unit in ./*.service; do
    grep -q -x 'RestartPreventExitStatus=78' "$unit" || { echo "${unit#./}: no RestartPreventExitStatus=78"; exit 1; }
done
output=$(MANPATH=$mandir SYSTEMD_LOG_COLOR=0 systemd-analyze verify ./*.service ./*.timer 2>&1)
status=$?
if [[ $status -ne 0 || -n $output ]]; then
    echo "systemd-analyze verify: exit $status"
    echo "$output"
    exit 1
fi
