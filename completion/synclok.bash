# bash completion for synclok and synclok-sim.
#
# The options and their values are read from the program's own --help (the
# lines that start with two blanks and "--"), so an option added to a
# program completes without a change here: "--name=a|b" offers a and b,
# PATH the serial devices, FILE and SOCKET the files, a switch takes no value. The
# letters come from the usage line ("[A] [R]").

# "--name" or "--name=VALUE", one a line.
_synclok_options() {
    "$1" --help 2>/dev/null | sed -n 's/^  \(--[a-z0-9-]*\(=[^ ]*\)\{0,1\}\).*/\1/p'
}

# The words of the usage line's "[X]" parts that are single letters.
_synclok_letters() {
    "$1" --help 2>/dev/null | head -n 1 | grep -o '\[[A-Z]\]' | tr -d '[]'
}

# The serial devices a modem may sit behind.
_synclok_devices() {
    local d
    for d in /dev/tty* /dev/serial/by-id/*; do
        [ -e "$d" ] && printf '%s\n' "$d"
    done
}

_synclok() {
    local prog=${COMP_WORDS[0]}
    local cur=${COMP_WORDS[COMP_CWORD]}
    # The word being completed as the shell will run it: bash splits
    # "--carrier=d" at '=' (and device paths at ':'), so take it whole from
    # the line and trim the reply back to what bash calls the word.
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}
    local prefix=${word%"$cur"}
    local candidates=() option value spec
    COMPREPLY=()

    if [[ $word == --*=* ]]; then
        option=${word%%=*}
        value=${word#*=}
        spec=$(_synclok_options "$prog" | grep -m1 -e "^$option=")
        spec=${spec#*=}
        case $spec in
        *'|'*)
            local IFS='|' w
            for w in $spec; do
                [[ $w == "$value"* ]] && candidates+=("$option=$w")
            done
            ;;
        PATH)
            while IFS= read -r w; do
                [[ $w == "$value"* ]] && candidates+=("$option=$w")
            done < <(_synclok_devices)
            ;;
        FILE | SOCKET)
            while IFS= read -r w; do
                candidates+=("$option=$w")
            done < <(compgen -f -- "$value")
            ;;
        esac
    elif [[ $word == -* ]]; then
        local o
        while IFS= read -r o; do
            # A value to come: the name and '=', and no blank after it.
            [[ $o == *=* ]] && o=${o%%=*}=
            [[ $o == "$word"* ]] && candidates+=("$o")
        done < <(_synclok_options "$prog")
    else
        local l
        for l in $(_synclok_letters "$prog"); do
            [[ $l == "$word"* || ${l,,} == "$word"* ]] && candidates+=("$l")
        done
    fi

    local c
    for c in "${candidates[@]}"; do
        COMPREPLY+=("${c#"$prefix"}")
    done
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _synclok synclok synclok-sim
