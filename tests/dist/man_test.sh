#!/usr/bin/env bash
# The manual pages: each formats without a warning and carries the
# project's version, and each program's page documents exactly the options
# of its --help.
# Usage: man_test.sh BUILD_DIR MAN_DIR VERSION
set -u
build=$1 mandir=$2 version=$3
command -v man >/dev/null || { echo "man not found: install man-db (.ci/run does)"; exit 1; }

failures=0
fail() {
    printf '%s\n' "$*"
    failures=$((failures + 1))
}

for page in "$mandir"/man1/synclok.1 "$mandir"/man1/synclok-sim.1 "$mandir"/man5/KS360.DAT.5; do
    [[ -f $page ]] || { fail "$page: not built"; continue; }
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -n $warnings ]] && fail "$page: man --warnings says:" "$warnings"
    footer=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | tail -n 1)
    [[ $footer == *"synclok $version"* ]] || fail "$page: the footer should name synclok $version, it reads: $footer"
done

# The option names of a --help: its lines that start with two blanks and
# "--".
help_options() {
    "$1" --help | sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p' | sort -u
}

# The option names of a page's OPTIONS section: the line after each .TP
# that starts with an option.
page_options() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$1" |
        sed -n '/^\.TP/{n;p;}' |
        sed -n 's/\\-/-/g; s/^\.[A-Z]* *\(--[a-z0-9-]*\).*/\1/p' | sort -u
}

for prog in synclok synclok-sim; do
    page=$mandir/man1/$prog.1
    [[ -f $page ]] || continue
    help=$(help_options "$build/$prog")
    documented=$(page_options "$page")
    [[ -z $help ]] && { fail "$prog --help: no option lines found"; continue; }
    missing=$(comm -23 <(echo "$help") <(echo "$documented") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$help") <(echo "$documented") | tr '\n' ' ')
    [[ -n $missing ]] &&
        fail "$prog(1) does not document ${missing% }: they are in '$prog --help'; add a .TP entry for each to OPTIONS in man/$prog.1.in"
    [[ -n $extra ]] &&
        fail "$prog(1) documents ${extra% } under OPTIONS: '$prog --help' has no such option; remove the entries from man/$prog.1.in or add the options"
done

# The words of an option that takes one of several: "--service=usno|nist|ptb"
# in the help, ".BR \-\-service= { usno | nist | ptb }" in the page. The help
# takes them from the program's own lists, so the page must keep up.
help_words() {
    "$1" --help | sed -n 's/^  \(--[a-z0-9-]*=[^ ]*|[^ ]*\).*/\1/p' | sort -u
}
# A list too long for the tag line may stand alone on the line after a
# ".BI --opt= WORD" tag: "{ a | b | c }".
page_words() {
    sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$1" | sed 's/\\-/-/g' |
        awk '/^\.BR --[a-z0-9-]*= \{ .* \}$/ { sub(/^\.BR /, ""); sub(/= \{ /, "="); sub(/ \}$/, ""); print; next }
             /^\.BI --[a-z0-9-]*= / { tag = $2; next }
             tag != "" && /^\{ .* \}/ { line = $0; sub(/^\{ /, "", line); sub(/ \}.*$/, "", line); print tag line }
             { tag = "" }' | sed 's/ | /|/g' | sort -u
}

for prog in synclok synclok-sim; do
    page=$mandir/man1/$prog.1
    [[ -f $page ]] || continue
    stale=$(comm -23 <(help_words "$build/$prog") <(page_words "$page") | tr '\n' ' ')
    [[ -n $stale ]] &&
        fail "$prog(1) does not list the words of ${stale% } as '$prog --help' does; write them as { a | b } in man/$prog.1.in"
done

exit $((failures > 0))
