# bash completion for quendril-pad; installed as share/bash-completion/completions/quendril-pad.

_quendril_pad()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    local mode="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --new | --search | --list | --export-plain | --history | --restore-key | \
                --keychain-check | --quick-note | --toggle | --new-sheet | --self-check | \
                --editor-demo | --version | --help)
                mode=${COMP_WORDS[i]}
                break
                ;;
        esac
    done
    COMPREPLY=()

    case $mode in
        "")
            COMPREPLY=($(compgen -W "--new --search --list --export-plain --history --restore-key
                --keychain-check --quick-note --toggle --new-sheet --self-check --editor-demo
                --version --help" -- "$cur"))
            ;;
        --new)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--quick-note" -- "$cur"))
            else
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        --search)
            # The rest are words to look for; only the flag is known.
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W "--paths" -- "$cur"))
            ;;
        --list)
            # A number follows --days.
            [[ $prev == --days ]] || COMPREPLY=($(compgen -W "--days --paths" -- "$cur"))
            ;;
        --history)
            if ((i == COMP_CWORD - 1)); then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        --export-plain)
            if ((i == COMP_CWORD - 1)); then
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
    esac
}

complete -F _quendril_pad quendril-pad
