#!/usr/bin/env bash
# The Debian package as `make deb` builds it: its control fields, its files,
# the programs it holds run from an extracted root, its maintainer scripts
# run against a scratch root, and lintian finds no error.
# Usage: package_test.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
for tool in dpkg-deb:dpkg-deb dpkg-shlibdeps:dpkg-dev file:file lintian:lintian readelf:binutils; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "${tool%%:*} not found: install ${tool#*:} (.ci/run does)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! out=$(cpack --config "$build/CPackConfig.cmake" -B "$work/out" 2>&1); then
    echo "cpack failed:"
    echo "$out"
    exit 1
fi
debs=("$work"/out/synclok_"$version"_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || { echo "no synclok_${version}_*.deb made; cpack said:"; echo "$out"; exit 1; }

failures=0
fail() {
    printf '%s\n' "$*"
    failures=$((failures + 1))
}

# The control fields.
info=$(dpkg-deb --info "$deb")
field() { sed -n "s/^ $1: //p" <<<"$info"; }
[[ $(field Package) == synclok ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), want $version"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Suggests) == chrony ]] || fail "Suggests: $(field Suggests), want chrony"
for lib in libc6 libncursesw6 libstdc++6; do
    [[ $(field Depends) == *"$lib "* ]] || fail "Depends lacks $lib (dpkg-shlibdeps): $(field Depends)"
done
[[ $(field Description) == *"dial-up"* ]] || fail "Description: $(field Description)"
dpkg-deb -e "$deb" "$work/control"
[[ $(cat "$work/control/conffiles" 2>/dev/null) == /etc/default/synclok ]] ||
    fail "conffiles should be /etc/default/synclok alone, it is: $(cat "$work/control/conffiles" 2>/dev/null)"
for script in postinst postrm; do
    [[ -x $work/control/$script ]] || fail "no executable $script in the package"
done

# The files, all root's.
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/synclok ./usr/bin/synclok-sim \
    ./usr/share/man/man1/synclok.1.gz ./usr/share/man/man1/synclok-sim.1.gz ./usr/share/man/man5/KS360.DAT.5.gz \
    ./lib/systemd/system/synclok.service ./lib/systemd/system/synclok.timer \
    ./lib/systemd/system/synclok-chrony.service ./lib/systemd/system/synclok-chrony.timer \
    ./lib/udev/rules.d/60-synclok-serial.rules \
    ./usr/share/doc/synclok/examples/chrony-synclok.conf \
    ./usr/share/bash-completion/completions/synclok ./usr/share/bash-completion/completions/synclok-sim \
    ./usr/share/synclok/KS360.DAT ./etc/default/synclok \
    ./usr/share/doc/synclok/README.md ./usr/share/doc/synclok/changelog.gz ./usr/share/doc/synclok/copyright; do
    grep -q " $f\$" <<<"$contents" || fail "not in the package: $f"
done
not_root=$(awk '$2 != "root/root"' <<<"$contents")
[[ -z $not_root ]] || fail "files not owned by root/root:" "$not_root"

# The programs, from an extracted root.
root=$work/root
dpkg-deb -x "$deb" "$root"
for prog in synclok synclok-sim; do
    got=$("$root/usr/bin/$prog" --version 2>&1)
    [[ $got == "$prog $version" ]] || fail "extracted $prog --version: '$got', want '$prog $version'"
done
file "$root/usr/bin/synclok" | grep -q 'not stripped' && fail "usr/bin/synclok is not stripped"
# Built with Debian's hardening (dpkg-buildflags with hardening=+all): a
# position-independent executable, read-only relocations with every symbol
# bound at start-up (-z relro -z now), the stack protector and fortified C
# library calls. Stripping keeps the dynamic symbols these show in.
for prog in synclok synclok-sim; do
    bin=$root/usr/bin/$prog
    readelf -h "$bin" | grep -q 'Type: *DYN' || fail "$prog is not a position-independent executable"
    readelf -lW "$bin" | grep -q GNU_RELRO || fail "$prog has no read-only relocations (-z relro)"
    readelf -dW "$bin" | grep -Eq '\(BIND_NOW\)|\(FLAGS(_1)?\).*NOW' || fail "$prog is not linked with -z now"
    syms=$(readelf --dyn-syms -W "$bin")
    grep -q ' __stack_chk_fail' <<<"$syms" || fail "$prog is built without the stack protector"
    grep -Eq ' __[a-z0-9_]+_chk(@| |$)' < <(grep -v stack_chk <<<"$syms") ||
        fail "$prog calls no fortified function (-D_FORTIFY_SOURCE)"
done
# synclok starts for every call: it carries the C++ runtime rather than have
# the loader bind it at each start.
readelf -dW "$root/usr/bin/synclok" | grep -q 'NEEDED.*libstdc++' && fail "synclok loads libstdc++ at start-up"
grep -q '^ExecStart=/usr/bin/synclok ' "$root/lib/systemd/system/synclok.service" ||
    fail "synclok.service: $(grep ExecStart "$root/lib/systemd/system/synclok.service")"
rule=$root/lib/udev/rules.d/60-synclok-serial.rules
grep -q 'DRIVERS=="ftdi_sio", ATTR{latency_timer}="1"$' "$rule" || fail "$rule: no FTDI latency timer at 1 ms"
grep -q 'ATTR{rx_trig_bytes}="1"$' "$rule" || fail "$rule: no UART receive trigger at one byte"

# The maintainer scripts, their paths moved into the extracted root.
# Configure makes the directory root's alone and seeds it; a second
# configure keeps the administrator's file; remove keeps it; purge takes it.
move() {
    sed -e "s|/var/lib/synclok|$root/var/lib/synclok|g" -e "s|/usr/share/synclok|$root/usr/share/synclok|g" \
        -e "s|/run/systemd/system|$root/run/systemd/system|g" -e "s|/run/udev|$root/run/udev|g" \
        "$work/control/$1" > "$work/$1"
    [[ $(id -u) -eq 0 ]] || sed -i 's/^\( *\)chown /\1: chown /' "$work/$1"
}
move postinst
move postrm
state=$root/var/lib/synclok
sh "$work/postinst" configure || fail "postinst configure failed"
[[ $(stat -c %a "$state" 2>/dev/null) == 750 ]] || fail "postinst: $state mode $(stat -c %a "$state" 2>/dev/null), want 750"
[[ $(id -u) -ne 0 || $(stat -c %U:%G "$state") == root:root ]] || fail "postinst: $state owned by $(stat -c %U:%G "$state")"
cmp -s "$state/KS360.DAT" "$root/usr/share/synclok/KS360.DAT" || fail "postinst: no default KS360.DAT in $state"
printf 'edited\r\n' > "$state/KS360.DAT"
sh "$work/postinst" configure || fail "second postinst configure failed"
[[ $(cat "$state/KS360.DAT") == $'edited\r' ]] || fail "postinst replaced the administrator's KS360.DAT"
sh "$work/postrm" remove || fail "postrm remove failed"
[[ -f $state/KS360.DAT ]] || fail "postrm remove took $state/KS360.DAT"
sh "$work/postrm" purge || fail "postrm purge failed"
[[ ! -e $state ]] || fail "postrm purge left $state"

# lintian: no error; its warnings are printed for the record.
lint=$(lintian --fail-on error "$deb" 2>&1)
lint_status=$?
echo "lintian:"
echo "$lint"
[[ $lint_status -eq 0 ]] || fail "lintian reports errors (exit $lint_status)"

exit $((failures > 0))
