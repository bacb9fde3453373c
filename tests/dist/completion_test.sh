#!/usr/bin/env bash
# The bash completion against the built programs: each case is a command
# line up to the cursor and the replies expected, as bash would split the
# line with its default word breaks ('=' and ':' are words of their own).
# Usage: completion_test.sh BUILD_DIR COMPLETION_FILE
set -u
build=$1
export PATH="$build:$PATH"
# shellcheck source=/dev/null
source "$2"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
: > capture.log

# Fills COMP_WORDS and COMP_CWORD for a line with the cursor at its end.
split_line() {
    local line=$1 word="" c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        case $c in
        ' ') [[ -n $word ]] && COMP_WORDS+=("$word"); word="" ;;
        '=' | ':') [[ -n $word ]] && COMP_WORDS+=("$word"); COMP_WORDS+=("$c"); word="" ;;
        *) word+=$c ;;
        esac
    done
    COMP_WORDS+=("$word")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
}

replies() {
    split_line "$1"
    _synclok
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
check() {
    local line=$1 want=$2 got
    got=$(replies "$line")
    if [[ $got != "$want" ]]; then
        printf 'completion of "%s": want "%s", got "%s"\n' "$line" "$want" "$got"
        failures=$((failures + 1))
    fi
}

#     the line up to the cursor          the replies, sorted
check 'synclok --ca'                     '--carrier='
check 'synclok --carrier='               'dcd text'
check 'synclok --carrier=t'              'text'
check 'synclok --clock='                 'system virtual'
check 'synclok --service='               'nist ptb usno'
check 'synclok --service=p'              'ptb'
check 'synclok --simulate --sim-o'       '--sim-offset='
check 'synclok --he'                     '--help'
check 'synclok --clock-log=cap'          'capture.log'
check 'synclok --chrony-sock=cap'        'capture.log'
check 'synclok --sim-offset='            ''
check 'synclok '                         'A R'
check 'synclok --simulate a'             'A'
check 'synclok-sim --no-'                '--no-answer-delay= --no-dial-echo --no-echo'
check 'synclok-sim --ver'                '--version'
check 'synclok-sim '                     ''

# The devices: every reply a /dev/tty* or /dev/serial/by-id/* path, and the
# terminal device among them.
for option in --com1 --com2; do
    got=$(replies "synclok $option=/dev/")
    if [[ " $got " != *" /dev/tty "* ]] || [[ -n $(tr ' ' '\n' <<<"$got" | grep -v -e '^/dev/tty' -e '^/dev/serial/by-id/') ]]; then
        printf 'completion of "synclok %s=/dev/": want the /dev/tty* and /dev/serial/by-id/* devices, got "%s"\n' \
            "$option" "$got"
        failures=$((failures + 1))
    fi
done

exit $((failures > 0))
