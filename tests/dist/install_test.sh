#!/usr/bin/env bash
# `cmake --install` under a prefix of its own into a scratch root, without
# root: every file where it belongs, and the units naming this prefix's
# program and options file.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1 source=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=/opt/synclok

if ! out=$(DESTDIR=$root cmake --install "$build" --prefix $prefix 2>&1); then
    echo "cmake --install failed:"
    echo "$out"
    exit 1
fi

failures=0
fail() {
    printf '%s\n' "$*"
    failures=$((failures + 1))
}

for f in bin/synclok bin/synclok-sim \
    share/man/man1/synclok.1.gz share/man/man1/synclok-sim.1.gz share/man/man5/KS360.DAT.5.gz \
    lib/systemd/system/synclok.service lib/systemd/system/synclok.timer \
    lib/systemd/system/synclok-chrony.service lib/systemd/system/synclok-chrony.timer \
    lib/udev/rules.d/60-synclok-serial.rules \
    share/doc/synclok/examples/chrony-synclok.conf \
    share/bash-completion/completions/synclok share/bash-completion/completions/synclok-sim \
    share/synclok/KS360.DAT etc/default/synclok \
    share/doc/synclok/README.md share/doc/synclok/changelog.gz share/doc/synclok/copyright; do
    [[ -f $root$prefix/$f ]] || fail "not installed: $prefix/$f"
done
[[ -x $root$prefix/bin/synclok ]] || fail "$prefix/bin/synclok is not executable"
cmp -s "$root$prefix/share/synclok/KS360.DAT" "$source/dist/KS360.DAT" ||
    fail "$prefix/share/synclok/KS360.DAT differs from dist/KS360.DAT"
# Nothing outside the prefix.
outside=$(cd "$root" && find . -type f | grep -v "^\.$prefix/")
[[ -z $outside ]] || fail "installed outside $prefix:" "$outside"

for unit in synclok.service synclok-chrony.service; do
    f=$root$prefix/lib/systemd/system/$unit
    [[ -f $f ]] || continue
    grep -q "^ExecStart=$prefix/bin/synclok " "$f" || fail "$unit: ExecStart should run $prefix/bin/synclok: $(grep ExecStart "$f")"
    grep -qx "EnvironmentFile=-$prefix/etc/default/synclok" "$f" ||
        fail "$unit: EnvironmentFile should be -$prefix/etc/default/synclok: $(grep EnvironmentFile "$f")"
done
zcat "$root$prefix/share/man/man1/synclok.1.gz" 2>/dev/null | grep -q '^\.TH SYNCLOK 1' ||
    fail "$prefix/share/man/man1/synclok.1.gz is not the synclok page"

exit $((failures > 0))
