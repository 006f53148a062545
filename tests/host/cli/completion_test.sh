#!/usr/bin/env bash
# The bash completion against the program: every option each subcommand's --help shows,
# the check names for --check, the song's machine names for --solo and --midi-to.
# Usage: completion_test.sh COMPLETION_SCRIPT PROGRAM_DIR SCRATCH_DIR
set -uo pipefail
completion=$1
export PATH="$2:$PATH"
scratch=$3
mkdir -p "$scratch"

# The two helpers of the bash-completion package the script uses, reduced to what it needs.
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${words[cword]}
    prev=${words[cword - 1]}
}
_filedir() { :; }
complete() { :; }
# shellcheck source=/dev/null
source "$completion"

failures=0
# Completes the command line "$1" (the last word is the one completed) and prints the
# candidates, one a line, sorted.
completions() {
    read -r -a COMP_WORDS <<<"$1"
    [[ "$1" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _machine_host
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {  # expect WHAT EXPECTED ACTUAL
    if [[ "$2" != "$3" ]]; then
        echo "FAIL: $1"
        echo "  expected: $(echo "$2" | tr '\n' ' ')"
        echo "  got:      $(echo "$3" | tr '\n' ' ')"
        failures=$((failures + 1))
    fi
}

# The program's own options before the subcommand, then each subcommand's.
for subcommand in "" info list command render check validate play devices; do
    offered=$(completions "machine-host ${subcommand:+$subcommand }-")
    for option in $(machine-host $subcommand --help | sed '/^Subcommands:/,$d' |
        grep -o '^ *\(-[a-z],\)\?--[a-z-]*' | tr ',' '\n' | tr -d ' '); do
        grep -qx -- "$option" <<<"$offered" || {
            echo "FAIL: ${subcommand:-machine-host} $option is not completed"
            failures=$((failures + 1))
        }
    done
done

expect "subcommand" "render" "$(completions "machine-host rend")"
expect "check names" "$(machine-host validate --list | tail -n +2 | cut -d' ' -f1 | sort)" \
    "$(completions "machine-host validate Velvane --check ")"
expect "one check" "wild-parameters" "$(completions "machine-host validate --check wild-p")"

song=$scratch/two.song
printf '# a song\nmachine bass Velvane\nend\n  machine lead Velvane\nend\nmachine inv Ostrel\nend\n' >"$song"
expect "--solo" "$(printf 'bass\ninv\nlead')" "$(completions "machine-host render $song -o x.wav --solo ")"
expect "--midi-to" "lead" "$(completions "machine-host play --loop $song --midi-to l")"
expect "no song yet" "" "$(completions "machine-host play --solo ")"

[[ $failures -eq 0 ]] && echo "completion: all agree"
exit $((failures > 0))
