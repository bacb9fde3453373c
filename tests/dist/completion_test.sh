#!/usr/bin/env bash
# The bash completion in a real interactive bash, as a user meets it: a
# line typed into a tmux pane, Tab pressed, the line read back from the
# pane. bash splits the words itself (for "--carrier=" the words
# "--carrier" and "=", the cursor after the "="), so what the test sees is
# what a user sees, "==" and all.
# Usage: completion_test.sh BUILD_DIR COMPLETION_FILE
set -u
build=$(realpath "$1")
completion=$(realpath "$2")
helpers=/usr/share/bash-completion/bash_completion
command -v tmux >/dev/null || { echo "tmux not found: install tmux (.ci/run does)"; exit 1; }
[[ -f $helpers ]] || { echo "$helpers not found: install bash-completion (.ci/run does)"; exit 1; }

work=$(mktemp -d)
socket=$work/tmux.socket
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
: > capture.log

cat > "$work/bashrc" <<RC
PS1='>>'
source $helpers
source $completion
PATH=$build:\$PATH
bind 'set bell-style none'
RC
tmux -S "$socket" -f /dev/null new-session -d -x 160 -y 40 -c "$work" \
    env -i HOME="$work" TERM=xterm PATH=/usr/bin:/bin bash --noprofile --rcfile "$work/bashrc" -i

pane() { tmux -S "$socket" capture-pane -p -t 0; }
# The line at the last prompt.
prompt_line() { pane | grep '^>>' | tail -n 1; }

# Waits until the pane stops changing (the completion has run).
settle() {
    local before after i
    before=$(pane)
    for ((i = 0; i < 30; i++)); do
        sleep 0.1
        after=$(pane)
        [[ $after == "$before" && $i -ge 3 ]] && return
        before=$after
    done
}

for ((i = 0; i < 50; i++)); do
    [[ $(prompt_line) == '>>'* ]] && break
    sleep 0.1
done
[[ $(prompt_line) == '>>'* ]] || { echo "bash in tmux showed no prompt:"; pane; exit 1; }

# Types text on an empty line, presses Tab (tabs times), and leaves the
# line at the prompt in $line and the pane in $shown. A '#' typed after the
# Tabs keeps a blank the completion added at the end, which the pane would
# not show.
complete_line() {
    local text=$1 tabs=${2:-1} t
    tmux -S "$socket" send-keys -t 0 C-c
    tmux -S "$socket" send-keys -t 0 clear Enter
    settle
    tmux -S "$socket" send-keys -t 0 -l "$text"
    for ((t = 0; t < tabs; t++)); do tmux -S "$socket" send-keys -t 0 Tab; done
    settle
    shown=$(pane)
    tmux -S "$socket" send-keys -t 0 -l '#'
    settle
    line=$(prompt_line)
    line=${line#>>}
    line=${line%#}
}

failures=0
check() {
    local typed=$1 want=$2
    complete_line "$typed"
    if [[ $line != "$want" ]]; then
        printf 'Tab after "%s": want "%s", got "%s"\n' "$typed" "$want" "$line"
        failures=$((failures + 1))
    fi
}

#     typed                              the line after one Tab
check 'synclok --ca'                     'synclok --carrier='
check 'synclok --carrier=t'              'synclok --carrier=text '
check 'synclok --carrier d'              'synclok --carrier dcd '
check 'synclok --clock=v'                'synclok --clock=virtual '
check 'synclok --service=p'              'synclok --service=ptb '
check 'synclok --service n'              'synclok --service nist '
check 'synclok --carrier='               'synclok --carrier='
check 'synclok --sim-offset='            'synclok --sim-offset='
check 'synclok --simulate --sim-o'       'synclok --simulate --sim-offset='
check 'synclok --he'                     'synclok --help '
check 'synclok --clock-log=cap'          'synclok --clock-log=capture.log '
check 'synclok --chrony-sock cap'        'synclok --chrony-sock capture.log '
check 'synclok --simulate a'             'synclok --simulate A '
check 'synclok-sim --no-e'               'synclok-sim --no-echo '
check 'synclok-sim --ver'                'synclok-sim --version '
# This very pane is a pseudo-terminal: the simulator's devices complete,
# and /dev/ptmx, which is none, does not. A second window makes sure there
# are two of them, so that Tab stops at what they share.
tmux -S "$socket" new-window -d sleep 600
check 'synclok --com1=/dev/pt'           'synclok --com1=/dev/pts/'
check 'synclok --com2 /dev/pt'           'synclok --com2 /dev/pts/'

# Both Tabs on "--carrier=": the two words offered, the line as typed.
complete_line 'synclok --carrier=' 2
if [[ $line != 'synclok --carrier=' || $shown != *dcd*text* ]]; then
    printf 'Tab Tab after "synclok --carrier=": want dcd and text offered, got line "%s" and:\n%s\n' "$line" "$shown"
    failures=$((failures + 1))
fi
# Serial devices only: never a virtual console or the controlling tty.
complete_line 'synclok --com1=/dev/' 2
offered=$(printf '%s\n' "$shown" | grep -v '^>>' | tr -s ' ' '\n' | grep '^/dev/' | sort -u)
bad=$(printf '%s\n' "$offered" | grep -v -E '^/dev/(ttyS[0-9]+|ttyUSB[0-9]+|ttyACM[0-9]+|serial/by-id/.+|pts/[0-9]+)$')
if [[ -n $bad || $offered != */dev/pts/* ]]; then
    printf 'Tab Tab after "synclok --com1=/dev/": want serial devices and /dev/pts/N only, got:\n%s\n' "$shown"
    failures=$((failures + 1))
fi

exit $((failures > 0))
