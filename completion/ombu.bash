# Bash completion for ombu, ombu-ifchange, ombu-ifcreate, ombu-always and
# cubehash.
# Options come from the commands' option tables (their --help); for ombu and
# ombu-ifchange, names are the targets that have a script of their own
# (x.do gives x) in the directory of the word being completed, and
# directories to go down into. Names are relative to the directory of a -C
# given earlier on the line; the database (.ombu) is never offered.

# Targets with a script of their own in the directory part of $1. A
# default.do or default.EXT.do script serves a family of targets and names
# none by itself.
_ombu_targets() {
    local dir='' script name
    case $1 in */*) dir=${1%/*}/ ;; esac
    for script in "$dir"*.do; do
        [ -e "$script" ] || continue
        name=${script%.do}
        case ${name##*/} in default | default.*) continue ;; esac
        printf '%s\n' "$name"
    done
}

# The query tools (ombu -t TOOL), as ombu -t list names them.
_ombu_tools='list targets sources outdated why script prereqs clean'

# The tool named on the command line so far, if any.
_ombu_tool_given() {
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        -t | --tool) printf '%s\n' "${COMP_WORDS[i + 1]}" && return ;;
        esac
    done
}

# The directory of the last -C or --directory before the word being
# completed, with a slash; nothing without one.
_ombu_directory() {
    local i dir=''
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        -C | --directory) [ $((i + 1)) -lt "$COMP_CWORD" ] && dir=${COMP_WORDS[i + 1]} ;;
        -C?*) dir=${COMP_WORDS[i]#-C} ;;
        esac
    done
    [ -n "$dir" ] && printf '%s/' "${dir%/}"
}

# The names read, as seen from the -C directory $1 (its prefix taken off),
# without .ombu and what lies in it. With $2, names that are directories
# get their slash here when $1 is given: readline would look for them from
# the current directory.
_ombu_relative() {
    local name
    while IFS= read -r name; do
        case /$name/ in */.ombu/*) continue ;; esac
        if [ -n "$1" ] && [ -n "${2-}" ] && [ -d "$name" ]; then name=$name/; fi
        printf '%s\n' "${name#"$1"}"
    done
}

_ombu() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev='' command=${COMP_WORDS[0]##*/}
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
    -C | --directory)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    -j | --jobs) return ;;
    -t | --tool)
        [ "$command" = ombu ] && mapfile -t COMPREPLY < <(compgen -W "$_ombu_tools" -- "$cur")
        return
        ;;
    esac
    local options='-C --directory --help --usage'
    if [ "$command" != cubehash ]; then
        options="-s --silent --quiet -d --debug -k --keep-going --verbose -p --print -j --jobs --version $options"
    fi
    [ "$command" = ombu ] && options="$options -t --tool -0 --null -n --dry-run -r --recursive"
    case $cur in
    -*)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
        ;;
    esac
    local dir
    dir=$(_ombu_directory)
    [ -n "$dir" ] && compopt -o nospace 2>/dev/null
    # A tool's names: the targets built here, as the database lists them.
    local tool
    tool=$([ "$command" = ombu ] && _ombu_tool_given)
    case $tool in
    '' | script) ;;
    list | targets | sources) return ;;
    *)
        mapfile -t COMPREPLY < <(
            compgen -W "$("${COMP_WORDS[0]}" ${dir:+-C "$dir"} -t targets 2>/dev/null)" -- "$cur"
        )
        return
        ;;
    esac
    case $command in
    ombu-always) ;;
    ombu | ombu-ifchange)
        mapfile -t COMPREPLY < <(
            compgen -W "$(_ombu_targets "$dir$cur")" -- "$dir$cur" | _ombu_relative "$dir"
            compgen -d -- "$dir$cur" | _ombu_relative "$dir" directories
        )
        ;;
    *) mapfile -t COMPREPLY < <(compgen -f -- "$dir$cur" | _ombu_relative "$dir" directories) ;;
    esac
}

complete -o filenames -F _ombu ombu ombu-ifchange ombu-ifcreate ombu-always cubehash
