# bash completion for launcher-pack.
#
# The commands and each command's options are read from launcher-pack's own help while
# completing (`launcher-pack --help`, `launcher-pack COMMAND --help`), so this file lists none of
# them and never falls behind the tool.

# The commands: the indented names of the "Commands:" block of `launcher-pack --help`.
_launcher_pack_commands() {
    "$1" --help 2>/dev/null | sed -n '/^[Cc]ommands:/,/^$/s/^  \([a-z][a-z0-9-]*\) .*/\1/p'
}

# The options of `launcher-pack COMMAND` (COMMAND empty: the tool's own), one a line as
# "OPTION VALUE", VALUE being what the usage lines write after the option ("x64|x86", "N",
# "OUT") or "-" for an option that takes none. Taken from the usage lines and from the lines of
# the option list, which start with the option names.
_launcher_pack_options() {
    local tool=$1 command=$2
    "$tool" ${command:+"$command"} --help 2>/dev/null | awk '
        function note(option, value) {
            if (!(option in seen) || seen[option] == "-") seen[option] = value
        }
        /^[Uu]sage:/ { usage = 1 }
        usage && /^$/ { usage = 0 }
        usage {
            line = $0
            sub(/^[Uu]sage:/, "", line)
            count = split(line, words, /[ \t]+/)
            for (i = 1; i <= count; i++) {
                word = words[i]
                if (word !~ /^\[?-/) continue
                closed = word ~ /\]$/
                gsub(/[][]/, "", word)
                split(word, forms, "|")  # "--version | --help" is two words; "-o|--out" one
                next_word = words[i + 1]
                value = (!closed && next_word != "" && next_word !~ /^[[|-]/) ? next_word : "-"
                gsub(/[][]/, "", value)
                for (f in forms) if (forms[f] ~ /^-/) note(forms[f], value)
            }
            next
        }
        /^ +-/ {
            head = $0
            sub(/^ +/, "", head)
            sub(/  .*/, "", head)  # the names and values end where the description begins
            count = split(head, words, /[ ,]+/)
            for (i = 1; i <= count; i++) if (words[i] ~ /^-/) note(words[i], "-")
        }
        END { for (option in seen) print option, seen[option] }'
}

_launcher_pack() {
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev="" command=""
    local i
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()

    # The command is the first word that isn't an option.
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} != -* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    # --option=value: bash splits the word at "=" (COMP_WORDBREAKS).
    if [[ $cur == "=" ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # A command: the first word that isn't an option (or "help"), and the one word after "help".
    if [[ $cur != -* && -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_launcher_pack_commands "$tool") help" -- "$cur")
        return
    elif [[ $cur != -* && $command == help && $prev == help ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_launcher_pack_commands "$tool")" -- "$cur")
        return
    fi

    local options value=""
    options=$(_launcher_pack_options "$tool" "$command")
    if [[ $prev == -* ]]; then
        value=$(awk -v option="$prev" '$1 == option { print $2 }' <<<"$options")
    fi
    case $value in
    "" | -)
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(awk '{ print $1 }' <<<"$options")" -- "$cur")
            return
        fi
        ;;
    *[a-z]*"|"*[a-z]*)  # a choice of lower-case words, such as x64|x86
        if [[ $value != *[A-Z]* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "${value//|/ }" -- "$cur")
            return
        fi
        ;;
    N) return ;;  # a number
    esac
    # A file or folder: the operands and the values named like FILE, OUT or LINKED.exe.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _launcher_pack launcher-pack
