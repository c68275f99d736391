# bash completion for qorkiv-cli. Commands, their arguments and their options are read from the
# program's own help (`qorkiv-cli help`, `qorkiv-cli help COMMAND`), so that completion cannot
# drift from the program.

declare -gA _qorkiv_cli_texts

# The help text of the program ($1), or of one of its commands ($2); kept for the shell's life.
_qorkiv_cli_text() {
    local key="$1 $2"
    if [[ -z ${_qorkiv_cli_texts[$key]+set} ]]; then
        _qorkiv_cli_texts[$key]=$("$1" help ${2:+"$2"} 2>/dev/null)
    fi
    printf '%s\n' "${_qorkiv_cli_texts[$key]}"
}

# The lines of one section of a help text.
_qorkiv_cli_section() {
    awk -v want="$1" '/^[A-Z][A-Z ]*$/ { inside = ($0 == want); next } inside && NF'
}

_qorkiv_cli() {
    local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local general command= text valued
    general=$(_qorkiv_cli_text "$program")
    COMPREPLY=()

    # The command is the first word that is neither an option nor an option's value; the words
    # after it are its arguments, counted from 0.
    local i word position=0 skip=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((skip)); then
            skip=0
        elif [[ $word == -* ]]; then
            # An option that the help shows with a value in capitals (--lang LANG) takes the
            # next word.
            text=$(_qorkiv_cli_text "$program" "$command")
            grep -qE -- "(^|[[ ])$word [A-Z]+" <<<"$text" && skip=1
        elif [[ -z $command ]]; then
            command=$word
        else
            ((position++))
        fi
    done
    text=$(_qorkiv_cli_text "$program" "$command")

    if [[ $prev == -* ]] && grep -qE -- "(^|[[ ])$prev [A-Z]+" <<<"$text"; then
        if [[ $prev == --lang ]]; then
            # "Language of the messages: it, en, fr, de, es or ru (default en)."
            local languages
            languages=$(grep -A1 -- '^ *--lang LANG' <<<"$text" | tail -n 1 |
                sed -e 's/.*: *//' -e 's/ *(.*//' -e 's/,//g' -e 's/ or / /')
            mapfile -t COMPREPLY < <(compgen -W "$languages" -- "$cur")
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(grep -oE -- '--[a-z][a-z-]*' <<<"$text" | sort -u)" -- "$cur")
        return 0
    fi
    local commands
    # An entry begins at four blanks; deeper lines go on explaining the one above.
    commands=$(_qorkiv_cli_section COMMANDS <<<"$general" | awk '/^    [^ ]/ { print $1 }')
    if [[ -z $command || ($command == help && $position -eq 0) ]]; then
        [[ -z $command ]] && commands+=$'\nhelp'
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return 0
    fi

    # The argument at this place in each synopsis line of the command: words in lower case
    # (alternatives parted by "|") are offered as they stand, FILE as a file name.
    local line choices= files=0 words
    while read -r line; do
        line=$(sed -e 's/\[[^]]*\]//g' <<<"$line")
        read -r -a words <<<"$line"
        [[ ${words[0]} == "${program##*/}" || ${words[0]} == qorkiv-cli ]] || continue
        [[ ${words[1]} == "$command" ]] || continue
        local argument=${words[position + 2]}
        if [[ $argument == FILE ]]; then
            files=1
        elif [[ $argument =~ ^[a-z][a-z|-]*$ ]]; then
            choices+=" ${argument//|/ }"
        fi
    done < <(_qorkiv_cli_section SYNOPSIS <<<"$text")
    mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
    if ((files)); then
        local file
        while read -r file; do COMPREPLY+=("$file"); done < <(compgen -f -- "$cur")
        compopt -o filenames 2>/dev/null
    fi
    return 0
}

complete -F _qorkiv_cli qorkiv-cli
