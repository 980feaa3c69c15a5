#!/usr/bin/env bash
# The bash completion of quillora-cli, in a real bash with bash-completion loaded: each
# case sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT as bash does, calls the
# completion function and checks COMPREPLY. Names come from a scratch store written by
# the program itself; a completed name must read back, through the shell's own quoting,
# as exactly one argument equal to a line of 'quillora-cli list'.
#
#   tests/completion_test.sh QUILLORA_CLI COMPLETION_FILE
set -uo pipefail
cli=$(realpath "$1") completion=$(realpath "$2")
PATH=$(dirname "$cli"):$PATH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

: >quillora.txt
names=('My Config' 'My Club' "it's \"x\" \$HOME" $'Caf\xe9' $'Caf\xe9s' 'a:b=c' '-night' 'Solo')
for name in "${names[@]}"; do
    LC_ALL=C quillora-cli save -- "$name" >/dev/null || { echo "cannot save $name"; exit 1; }
done
touch 'import me.txt'
mkdir subdir

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# complete WORD... : the words of the line, the last one being completed.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quillora_cli quillora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

# expect "WORD..." "REPLY..." : COMPREPLY, sorted, is exactly the replies.
expect() {
    local words=$1 wanted=$2 got
    read -ra line <<<"$words"
    [[ $words == *' ' ]] && line+=('')
    complete_words "${line[@]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ')
    wanted=$(printf '%s\n' $wanted | LC_ALL=C sort | paste -sd' ')
    [[ $got == "$wanted" ]] || fail "'$words': got '$got', wanted '$wanted'"
}

# expect_names OPEN WANTED... : completes after 'show OPEN' (a word as typed, maybe an open
# quote) and checks that OPEN's quote + each reply + the closing quote is one argument and
# that these arguments are the names WANTED.
expect_names() {
    local open=$1 close= reply
    shift
    local -a names_wanted=("$@")
    case $open in \$\'* | \'*) close="'" ;; \"*) close='"' ;; esac
    local prefix=${open%%[!\$\'\"]*}
    complete_words quillora-cli show "$open"
    local -a got=()
    for reply in "${COMPREPLY[@]}"; do
        eval "set -- $prefix$reply$close" 2>/dev/null || { fail "'$open': '$reply' does not parse"; continue; }
        (($# == 1)) || fail "'$open': '$reply' is $# arguments"
        got+=("$1")
    done
    local have wanted
    have=$(printf '%s\n' "${got[@]}" | LC_ALL=C sort | od -An -c | tr -s ' ')
    wanted=$(printf '%s\n' "${names_wanted[@]}" | LC_ALL=C sort | od -An -c | tr -s ' ')
    [[ $have == "$wanted" ]] || fail "'$open': got ${COMPREPLY[*]@Q}, wanted ${names_wanted[*]@Q}"
}

export LC_ALL=C
expect 'quillora-cli ' 'list show save delete apply status restore export import init help'
expect 'quillora-cli s' 'show save status'
expect 'quillora-cli help ' 'list show save delete apply status restore export import init help'
expect 'quillora-cli help i' 'import init'
expect 'quillora-cli help init ' ''
expect 'quillora-cli init -' '--demo --json --help --'
expect 'quillora-cli init --demo s' 'subdir'
expect 'quillora-cli init --demo=s' 'subdir'
expect 'quillora-cli --' '--help --version'
expect 'quillora-cli list --' '--json --help --'
expect 'quillora-cli status -' '--json --help --'
expect 'quillora-cli apply -' '--dry-run --json --help --'
expect 'quillora-cli import --d' '--dry-run'
expect 'quillora-cli import -' '--exclusive --dry-run --json --help -- -'
expect 'quillora-cli import - -' '--exclusive --dry-run --json --help --'
expect 'quillora-cli restore -' '--help --'
expect 'quillora-cli save Night -' '--ticks --aperture --speed --remark --dry-run --json --help --'
expect 'quillora-cli save Night --aperture 2' '2 2,8 22'
expect 'quillora-cli save Night --speed=6' '60 60s'
expect 'quillora-cli save Night --speed 1' '1000 125 15 1s 15s'
expect 'quillora-cli save Night --remark ' ''
expect 'quillora-cli show Solo ' ''
expect 'quillora-cli list ' ''
expect 'quillora-cli show S' 'Solo'
expect 'quillora-cli export Solo S' 'Solo'
complete_words quillora-cli import ''
[[ "${COMPREPLY[*]@Q}" == *"'import me.txt'"* && " ${COMPREPLY[*]} " == *' - '* ]] ||
    fail "'import ': got ${COMPREPLY[*]@Q}, wanted the files and -"
expect 'quillora-cli show -- -' '-night'
expect 'quillora-cli show -' '--json --help --'
expect_names 'My' 'My Config' 'My Club'
expect_names 'My\ Co' 'My Config'
expect_names "'My C" 'My Config' 'My Club'
expect_names '"it' "it's \"x\" \$HOME"
expect_names 'it' "it's \"x\" \$HOME"
expect_names "'it" "it's \"x\" \$HOME"
expect_names 'Caf' $'Caf\xe9' $'Caf\xe9s'
expect_names "\$'Caf\\351" $'Caf\xe9' $'Caf\xe9s'
expect_names '' "${names[@]:0:6}" 'Solo'
complete_words quillora-cli show -- ''
((${#COMPREPLY[@]} == ${#names[@]})) || fail "'show -- ': got ${COMPREPLY[*]@Q}, wanted every name"
# The shell splits a:b at the colon and readline replaces only what follows it.
complete_words quillora-cli show a : b
COMP_LINE='quillora-cli show a:b' COMP_POINT=${#COMP_LINE} COMPREPLY=()
_quillora_cli quillora-cli b :
[[ ${COMPREPLY[*]} == 'b=c' ]] || fail "'a:b': got '${COMPREPLY[*]}', wanted 'b=c'"

# In a UTF-8 locale the names are read in the terminal's encoding.
export LC_ALL=C.UTF-8
mapfile -t listed < <(quillora-cli list)
expect_names 'Caf' "${listed[3]}" "${listed[4]}"
expect_names 'My' 'My Config' 'My Club'

# A directory without a store completes no name, quietly.
mkdir empty && cd empty || exit 1
expect 'quillora-cli show ' ''

((failures == 0)) && echo "completion: all cases pass"
((failures == 0))
