# bash completion for synclok and synclok-sim.
#
# The options and their values are read from the program's own --help (the
# lines that start with two blanks and "--"), so an option added to a
# program completes without a change here: "--name=a|b" offers a and b,
# PATH the serial devices, FILE and SOCKET the files, a switch takes no value. The
# letters come from the usage line ("[A] [R]"). Both "--name=value" and
# "--name value" complete; bash-completion's _init_completion -s splits the
# first at its '=' for us, so a reply is the value alone.

# "--name" or "--name=VALUE", one a line.
_synclok_options() {
    "$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z0-9-]*\(=[^ ]*\)\{0,1\}\).*/\1/p'
}

# The words of the usage line's "[X]" parts that are single letters.
_synclok_letters() {
    "$1" --help 2>/dev/null | head -n 1 | grep -o '\[[A-Z]\]' | tr -d '[]'
}

# The serial devices a modem may sit behind: the 8250 ports that have a
# UART (the kernel makes /dev/ttyS0 to ttyS31 whether or not), USB adapters
# and modems, their stable names, and pseudo-terminals for synclok-sim.
# Never the virtual consoles.
_synclok_devices() {
    local d type
    for d in /dev/ttyS*; do
        [[ -e $d ]] || continue
        type=$(cat "/sys/class/tty/${d#/dev/}/type" 2>/dev/null) || continue
        [[ $type != 0 ]] && printf '%s\n' "$d"
    done
    for d in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/* /dev/pts/[0-9]*; do
        [[ -e $d ]] && printf '%s\n' "$d"
    done
}

# COMPREPLY: the values option takes that begin with cur.
_synclok_values() {
    local prog=$1 option=$2 cur=$3 spec w
    spec=$(_synclok_options "$prog" | grep -m1 -e "^$option=")
    spec=${spec#*=}
    case $spec in
    *'|'*)
        local IFS='|'
        for w in $spec; do
            [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
        done
        ;;
    PATH)
        while IFS= read -r w; do
            [[ $w == "$cur"* ]] && COMPREPLY+=("$w")
        done < <(_synclok_devices)
        # A path with ':' is split there by bash too.
        __ltrim_colon_completions "$cur"
        ;;
    FILE | SOCKET)
        _filedir
        ;;
    esac
}

_synclok() {
    local cur prev words cword split
    _init_completion -s || return
    local prog=${words[0]}
    COMPREPLY=()

    # "--name=" with the value begun: prev is the option.
    if [[ $split == true ]]; then
        _synclok_values "$prog" "$prev" "$cur"
        return
    fi
    # "--name value": the word after an option that takes one.
    if [[ $prev == --* ]] && _synclok_options "$prog" | grep -q -e "^$prev="; then
        _synclok_values "$prog" "$prev" "$cur"
        return
    fi
    if [[ $cur == -* ]]; then
        local o
        while IFS= read -r o; do
            # A value to come: the name and '=', and no blank after it.
            [[ $o == *=* ]] && o=${o%%=*}=
            [[ $o == "$cur"* ]] && COMPREPLY+=("$o")
        done < <(_synclok_options "$prog")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi
    local l
    for l in $(_synclok_letters "$prog"); do
        [[ $l == "$cur"* || ${l,,} == "$cur"* ]] && COMPREPLY+=("$l")
    done
}

complete -F _synclok synclok synclok-sim
